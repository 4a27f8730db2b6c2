/*
 * Checks how CDinFile loads, writes and refuses DIN program files, with the stored
 * each_constant.din as the common reference. Such a file runs in a fixed order: header block,
 * constant records with text bytes inline, variable records, instructions. The corruption tests
 * patch it by byte offset, so they depend on that order. The object holds one loaded program
 * between calls, and the tests follow what each call leaves behind: a good read replaces the
 * program, while a header fetch keeps the path that ReLoad needs.
 */
#include "dissector/dinfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "testing/delete_with.h"
#include "testing/files.h"
#include "testing/protocols/din_assembler.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AssembleDin;
using testing_support::DinBuilder;
using testing_support::DisassembleDin;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;
using Bytes = std::vector<uint8_t>;

using DinPtr = testing_support::Owned<CDinFile, &CDinFile::Delete>;

// EXPECT is used because gtest's ASSERT macros need a function returning void; on failure the null
// pointer still reaches the calling test.
DinPtr NewDin() {
  DinPtr f(CDinFile::CreateInstance());
  EXPECT_NE(f, nullptr);
  return f;
}

fs::path Golden(const char* name) { return fs::path(TALVEX_TEST_DATA) / name; }

// The program of each_constant.din: one constant of every type (a text of length 0 among them),
// both variable types and the smallest complete program.
const char kEachConstant[] = R"(.organization "Halvorn"
.description "Every constant type"
.declaration "v1"
.declbytes 170 187
.ieids 8
.const 0
.const 1
.const2 7
.const "\r\n"
.const ""
.var number
.var text
0: LAYER_BEGIN 0 0 0
1: COMP_BEGIN 4 0 0
2: IE_BEGIN 5 0 0
3: READ_MSB 5 1 8
4: COMP_END_MSB 4 0 0
5: LAYER_END_MSB 0 0 0
6: END 0 0 0
)";

// Later tests build their input with the same assembler, so a failure here puts their results in
// doubt too.
TEST(DinFileGolden, AssembledProgramGivesTheGoldenBytes) {
  TempDir dir;
  fs::path out = dir.path() / "each.din";
  ASSERT_TRUE(AssembleDin(kEachConstant).Write(out));
  EXPECT_EQ(ReadBytes(out), ReadBytes(Golden("each_constant.din")));
}

TEST(DinFileGolden, ReadsEveryConstantType) {
  DinPtr f = NewDin();
  _DinInputInfo* p = nullptr;
  ASSERT_EQ(f->ReadFile(Golden("each_constant.din").c_str(), p), 0);
  ASSERT_NE(p, nullptr);
  // The pointer handed out is the object's own program, not a separate copy.
  EXPECT_EQ(p, f->GetDinInputInfo());
  const _DIN_FILE_HDR_Struct& h = *p->header;
  EXPECT_EQ(h.formatWord, DIN_FORMAT_WORD);
  EXPECT_STREQ(h.organization, "Halvorn");
  EXPECT_EQ(h.constCount, 5u);
  EXPECT_EQ(h.varCount, 2u);
  EXPECT_EQ(h.ieIdCount, 8u);
  EXPECT_EQ(h.instructionCount, 7u);

  // For a text constant, value is the byte count of the text; for the other types it is the
  // constant's number.
  struct Row {
    uint32_t type;
    uint32_t value;
    const char* text;
  } constants[] = {{1, 0, nullptr}, {1, 1, nullptr}, {2, 7, nullptr}, {3, 2, "\r\n"}, {3, 0, ""}};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p->constants[i].type, constants[i].type);
    EXPECT_EQ(p->constants[i].value, constants[i].value);
    if (!constants[i].text) {
      EXPECT_EQ(p->constants[i].text, nullptr);
      continue;
    }
    ASSERT_NE(p->constants[i].text, nullptr) << "a text constant of length 0 still has its (empty) text";
    // The string is built from pointer and length, so the check needs no terminating zero after
    // the text.
    EXPECT_EQ(std::string(p->constants[i].text, p->constants[i].value), constants[i].text);
  }
  EXPECT_EQ(p->variables[0].type, DIN_VARIANT_NUMBER);
  EXPECT_EQ(p->variables[1].type, DIN_VARIANT_TEXT);
  EXPECT_EQ(p->variables[1].text, nullptr);

  const _SInstruction read = p->instructions[3];
  // Members of the packed record are copied out, never bound by reference.
  EXPECT_EQ(unsigned(read.opcode), unsigned(OP_READ_MSB));
  EXPECT_EQ(unsigned(read.a), 5u);
  EXPECT_EQ(unsigned(read.b), 1u);
  EXPECT_EQ(uint32_t(read.c), 8u);
  EXPECT_EQ(unsigned(p->instructions[6].opcode), unsigned(OP_END));
  // This round trip holds only while kEachConstant is written exactly as the disassembler prints
  // it, with instruction numbers and zero operands spelled out. The assembler itself also takes
  // shorter forms, such as the plain NOP and END lines used further down.
  EXPECT_EQ(DisassembleDin(*p), kEachConstant);
}

TEST(DinFileGolden, WritingWhatWasReadGivesTheSameBytes) {
  DinPtr f = NewDin();
  _DinInputInfo* p = nullptr;
  ASSERT_EQ(f->ReadFile(Golden("each_constant.din").c_str(), p), 0);
  TempDir dir;
  fs::path out = dir.path() / "again.din";
  ASSERT_EQ(f->WriteFile(out.c_str(), p), 0);
  EXPECT_EQ(ReadBytes(out), ReadBytes(Golden("each_constant.din")));
}

TEST(DinFileGolden, RecordsLieWhereTheLayoutPutsThem) {
  Bytes b = ReadBytes(Golden("each_constant.din"));
  // Constants from 4104: four 12-byte records, the text constant's two bytes, the empty text
  // constant's record alone; then two variable records and seven 9-byte instructions.
  EXPECT_EQ(b.size(), 4104u + 12 * 5 + 2 + 12 * 2 + 9 * 7);
  // Three number records of 12 bytes put the first text record at 36; its two text bytes follow at
  // 48, so the next record starts unaligned at 50.
  EXPECT_EQ(byteorder::ReadLE32(&b[4104 + 36]), DIN_VARIANT_TEXT);
  EXPECT_EQ(b[4104 + 48], '\r');
  EXPECT_EQ(byteorder::ReadLE32(&b[4104 + 50]), DIN_VARIANT_TEXT);
  // The constants end at 50 + 12 = 62 and the two variables take 24 bytes, which puts the first
  // instruction at 4190.
  size_t code = 4104 + 62 + 24;
  // Instruction 3 starts 3 * 9 = 27 bytes into the code, and its last operand lies 5 bytes into
  // the record.
  EXPECT_EQ(b[code + 27], OP_READ_MSB);
  EXPECT_EQ(byteorder::ReadLE32(&b[code + 27 + 5]), 8u);
}

TEST(DinFile, HeaderBlockAloneIsAnEmptyProgram) {
  DinBuilder empty;
  TempDir dir;
  fs::path path = dir.path() / "empty.din";
  ASSERT_TRUE(empty.Write(path));
  ASSERT_EQ(fs::file_size(path), DIN_HEADER_BLOCK_SIZE);
  DinPtr f = NewDin();
  _DinInputInfo* p = nullptr;
  ASSERT_EQ(f->ReadFile(path.c_str(), p), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->header->constCount + p->header->varCount + p->header->instructionCount, 0u);
  EXPECT_EQ(p->constants, nullptr);
  EXPECT_EQ(p->variables, nullptr);
  EXPECT_EQ(p->instructions, nullptr);
}

// Only the second pointer is followed after the second read; the first may no longer be valid by
// then.
TEST(DinFile, SecondReadReplacesTheFirst) {
  TempDir dir;
  fs::path other = dir.path() / "other.din";
  ASSERT_TRUE(AssembleDin(".ieids 2\n.const 9\nNOP\nEND\n").Write(other));
  DinPtr f = NewDin();
  _DinInputInfo* first = nullptr;
  _DinInputInfo* second = nullptr;
  ASSERT_EQ(f->ReadFile(Golden("each_constant.din").c_str(), first), 0);
  ASSERT_EQ(f->ReadFile(other.c_str(), second), 0);
  EXPECT_EQ(f->GetDinInputInfo(), second);
  EXPECT_EQ(second->header->instructionCount, 2u);
  EXPECT_EQ(second->constants[0].value, 9u);
}

TEST(DinFile, FetchFileHeaderThenReLoad) {
  DinPtr f = NewDin();
  EXPECT_EQ(f->ReLoad(), -1) << "no path kept yet";
  _DIN_FILE_HDR_Struct* h = nullptr;
  ASSERT_EQ(f->FetchFileHeader(Golden("each_constant.din").c_str(), h), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->instructionCount, 7u);
  EXPECT_EQ(f->GetDinInputInfo(), nullptr) << "a header fetch reads no program";
  ASSERT_EQ(f->ReLoad(), 0);
  ASSERT_NE(f->GetDinInputInfo(), nullptr);
  // The fetched header is still read after ReLoad, so loading the program must not invalidate it.
  EXPECT_EQ(std::memcmp(f->GetDinInputInfo()->header, h, sizeof *h), 0);

  // A good header over tables the file does not hold: the fetch succeeds, the full read fails.
  Bytes cut = ReadBytes(Golden("each_constant.din"));
  // Dropping one byte cuts into the final END instruction and leaves the header block intact.
  cut.resize(cut.size() - 1);
  TempDir dir;
  fs::path path = dir.path() / "cut.din";
  ASSERT_TRUE(WriteBytes(path, cut));
  ASSERT_EQ(f->FetchFileHeader(path.c_str(), h), 0);
  EXPECT_EQ(f->ReLoad(), -1);
  // The program loaded by the earlier ReLoad is gone as well: a failed reload does not fall back
  // to it.
  EXPECT_EQ(f->GetDinInputInfo(), nullptr);
}

// FetchFileHeader succeeds with the caller's string, so only ReLoad shows whether the stored copy
// is complete. A shortened copy would name no file. The path is built from 40-character folders
// because file systems limit the length of a single name.
TEST(DinFile, LongPathIsKeptWholeForReLoad) {
  TempDir dir;
  fs::path deep = dir.path();
  while (deep.string().size() < 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  fs::path file = deep / "P.din";
  fs::copy_file(Golden("each_constant.din"), file);
  DinPtr f = NewDin();
  _DIN_FILE_HDR_Struct* h = nullptr;
  ASSERT_EQ(f->FetchFileHeader(file.c_str(), h), 0);
  EXPECT_EQ(f->ReLoad(), 0);
}

TEST(DinFile, MissingFileKeepsTheEarlierProgram) {
  DinPtr f = NewDin();
  _DinInputInfo* p = nullptr;
  ASSERT_EQ(f->ReadFile(Golden("each_constant.din").c_str(), p), 0);
  // Starting q at the loaded program makes the reset to null visible. The object's program must
  // survive, unlike after a file that opens but turns out corrupt.
  _DinInputInfo* q = p;
  EXPECT_EQ(f->ReadFile("/nonexistent/x.din", q), -1);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(f->GetDinInputInfo(), p);
  _DIN_FILE_HDR_Struct* h = nullptr;
  EXPECT_EQ(f->FetchFileHeader("/nonexistent/x.din", h), -1);
  EXPECT_EQ(h, nullptr);
}

TEST(DinFileCorrupt, BadFilesGiveMinusOneAndNoProgram) {
  const Bytes good = ReadBytes(Golden("each_constant.din"));
  // Gives a copy of the good file with one little-endian 32-bit word replaced; the position counts
  // from the start of the file.
  auto patched = [&good](size_t at, uint32_t v) {
    Bytes b = good;
    byteorder::WriteLE32(&b[at], v);
    return b;
  };
  // The header structure follows the two 4-byte magic words, so field offsets are added to 8.
  const size_t hdr = 8;
  // The huge counts also catch size sums done in 32 bits. 0x40000000 variables of 12 bytes need
  // 0x300000000 bytes, whose low 32 bits are 0, so a wrapped product would seem to fit any file.
  struct Row {
    const char* what;
    Bytes bytes;
  } rows[] = {
      {"empty file", {}},
      {"header block of 4103 bytes", Bytes(good.begin(), good.begin() + 4103)},
      {"first magic word changed", patched(0, DIN_MAGIC_1 + 1)},
      {"second magic word changed", patched(4, DIN_MAGIC_2 ^ 0x80000000)},
      {"IE id count above 16-bit ids", patched(hdr + 364, DIN_MAX_IE_ID_COUNT + 1)},
      {"constant count far beyond the bytes", patched(hdr + 356, 0xFFFFFFFF)},
      {"variable count far beyond the bytes", patched(hdr + 360, 0x40000000)},
      {"instruction count far beyond the bytes", patched(hdr + 368, 0xFFFFFFFF)},
      {"one instruction more than the file holds", patched(hdr + 368, 8)},
      {"text length beyond the bytes", patched(4104 + 36 + 4, 0xFFFFFFF0)},
  };
  for (const Row& r : rows) {
    TempDir dir;
    fs::path path = dir.path() / "bad.din";
    ASSERT_TRUE(WriteBytes(path, r.bytes));
    DinPtr f = NewDin();
    _DinInputInfo* p = nullptr;
    // A good program is loaded first, so the null checks below show that a corrupt file also
    // discards what was there before.
    ASSERT_EQ(f->ReadFile(Golden("each_constant.din").c_str(), p), 0);
    EXPECT_EQ(f->ReadFile(path.c_str(), p), -1) << r.what;
    EXPECT_EQ(p, nullptr) << r.what;
    EXPECT_EQ(f->GetDinInputInfo(), nullptr) << r.what;
    _DIN_FILE_HDR_Struct* h = nullptr;
    // A header fetch is expected to fail only where the fault lies in the header block itself. The
    // rows are picked by words in their label, so rewording a label can silently drop this check.
    if (r.bytes.size() < DIN_HEADER_BLOCK_SIZE || std::strstr(r.what, "magic") ||
        std::strstr(r.what, "IE id")) {
      EXPECT_EQ(f->FetchFileHeader(path.c_str(), h), -1) << r.what;
    }
  }
}

// A cut right after the header block is refused too, although a bare header block can be a valid
// file: the counts in this header still call for records.
TEST(DinFileCorrupt, EveryTruncationIsRefused) {
  const Bytes whole = ReadBytes(Golden("each_constant.din"));
  TempDir dir;
  fs::path path = dir.path() / "cut.din";
  DinPtr f = NewDin();
  for (size_t size = 0; size < whole.size(); ++size) {
    ASSERT_TRUE(WriteBytes(path, Bytes(whole.begin(), whole.begin() + ptrdiff_t(size))));
    _DinInputInfo* p = nullptr;
    ASSERT_EQ(f->ReadFile(path.c_str(), p), -1) << "cut to " << size << " bytes";
    ASSERT_EQ(f->GetDinInputInfo(), nullptr);
  }
}

TEST(DinFileWrite, RefusesWhatItCannotWrite) {
  TempDir dir;
  DinPtr f = NewDin();
  // The program has one text constant and one instruction, so every row below has something to
  // spoil.
  DinBuilder prog = AssembleDin(".const \"GET\"\nEND\n");
  EXPECT_EQ(f->WriteFile(nullptr, prog.Input()), -1);
  EXPECT_EQ(f->WriteFile((dir.path() / "x.din").c_str(), nullptr), -1);
  EXPECT_EQ(f->WriteFile((dir.path() / "none" / "x.din").c_str(), prog.Input()), -1);
  if (fs::exists("/dev/full")) {
    // On Linux this device opens normally and fails writes for lack of space, so success may be
    // reported only after buffered data has been flushed.
    EXPECT_EQ(f->WriteFile("/dev/full", prog.Input()), -1) << "a full device";
  }

  struct Row {
    const char* what;
    void (*spoil)(_DinInputInfo&);
  } rows[] = {
      {"no header", [](_DinInputInfo& i) { i.header = nullptr; }},
      {"no constant table", [](_DinInputInfo& i) { i.constants = nullptr; }},
      {"no instruction array", [](_DinInputInfo& i) { i.instructions = nullptr; }},
      {"a text constant without its bytes", [](_DinInputInfo& i) { i.constants[0].text = nullptr; }},
  };
  for (const Row& r : rows) {
    // The copy is shallow. The first three rows change only its own pointers, but the last one
    // writes through the shared constants pointer into the builder's data, so it has to stay last.
    _DinInputInfo info = *prog.Input();
    r.spoil(info);
    fs::path path = dir.path() / "spoilt.din";
    EXPECT_EQ(f->WriteFile(path.c_str(), &info), -1) << r.what;
    // The input must therefore be checked before the file is opened. The rows share one path, so a
    // file left by one row would also fail the next.
    EXPECT_FALSE(fs::exists(path)) << r.what << ": nothing is created";
  }
}

}  // namespace
