/*
 * Checks CCtiFile's catalogue reader and writer against golden files, hand-made records and
 * damaged input. Builder functions describe three catalogues; the golden tests write them and
 * compare bytes, then read the stored files, write them again and compare once more, which holds
 * reader and writer to one format. The lookup tests share a fixture that has read one golden file
 * and query it by id, name and value. Rec assembles records field by field, CatalogueBytes puts a
 * header in front, and ReadBytesAsCatalogue passes the result to the reader through a scratch
 * file.
 */
#include "dissector/ctifile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "testing/delete_with.h"
#include "testing/files.h"
#include "testing/notice_capture.h"
#include "testing/protocols/cti_builder.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Compound;
using testing_support::CtiBuilder;
using testing_support::CtiNode;
using testing_support::Field;
using testing_support::NamedRange;
using testing_support::NamedValue;
using testing_support::NumberConstant;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::TextConstant;
using testing_support::WriteBytes;
using Bytes = std::vector<uint8_t>;

using CtiPtr = testing_support::Owned<CCtiFile, &CCtiFile::Delete>;

// A failed creation is recorded with EXPECT, since ASSERT cannot be used in a function that
// returns a value. The caller still gets the pointer, so a null one surfaces at its first use.
CtiPtr NewCti() {
  CtiPtr f(CCtiFile::CreateInstance());
  EXPECT_NE(f, nullptr);
  return f;
}

// Callers pass Golden(...).c_str() straight into a call; the temporary path lives until that full
// expression ends, so the pointer must not be kept for a later statement. The calls also need a
// platform where paths are made of plain char.
fs::path Golden(const char* name) { return fs::path(TALVEX_TEST_DATA) / name; }

std::string Str(const char* s) { return s ? s : "(null)"; }

// The catalogues of the golden files, built the way the compiler hands them over.
void BuildRootOnly(CtiBuilder& b) {
  // The node count is one above the highest id, not the number of nodes: the root has id 4, so the
  // count is 5 and ids 0 to 3 stay empty.
  b.Organization("Halvorn").Description("A catalogue of one node").NodeCount(5).Root(Compound(4, "P"));
}

void BuildSubMembers(CtiBuilder& b) {
  b.Organization("Halvorn").Description("Two fields").NodeCount(7);
  // The arguments of Field are node type, id, unique name and bit length, as the reading test
  // confirms: P.a comes back with type 8 and 3 bits.
  b.Root(Compound(4, "P", {Field(8, 5, "P.a", 3), Field(4, 6, "P.b", 8).Comments("length")}));
}

void BuildLookups(CtiBuilder& b) {
  b.Organization("Halvorn").Description("Lookup catalogue").DeclarationText("v1").DeclarationBytes({1, 2, 3});
  // Ids 0 to 11 are all taken: constants 0 to 2, the variable 3, the root 4 and the remaining
  // nodes 5 to 11. That makes 12 the first id out of range, which several lookup tests use.
  b.LsbFirst(true).NodeCount(12);
  // Id 0 is given a unique name on purpose. When the lookup by name then fails to find it, the
  // reason is the id and not a missing name.
  b.Constant(NumberConstant(0, "zero", 0).UniqueName("zero"));
  b.Constant(NumberConstant(1, "one", 1));
  b.Constant(TextConstant(2, "crlf", "\r\n"));
  b.Variable(testing_support::Variable(3, "bits_left"));
  // This member shares value 3 with the one named "three" that follows it. A search by value has
  // to go past it to reach a usable comment.
  CtiNode unnamed = NamedValue(3, "");
  b.Definition(Field(5, 7, "Cause", 8)
                   .Members({NamedValue(1, "normal"), NamedRange(10, 20, "busy"), unnamed,
                             NamedValue(3, "three"), NamedValue(0, "default").Value(2, 0)}));
  // The compiler gives a type reference one sub-member built from the definition; it is not written.
  CtiNode cause = Field(5, 6, "Msg.cause", 8).Ref(7).Members({NamedValue(1, "normal")});
  CtiNode flag = Field(15, 9, "Msg.body.flag", 1).Comments("flag").Value(CTI_VALUE_SINGLE, 1);
  // The root holds two fields named Msg.dup, with ids 10 and 11, so that the lookup by name has a
  // duplicate to decide between.
  b.Root(Compound(
      4, "Msg",
      {Field(4, 5, "Msg.message_type", 8).Members({NamedValue(1, "SETUP"), NamedValue(2, "RELEASE")}), cause,
       Compound(8, "Msg.body", {flag}), Field(4, 10, "Msg.dup", 8), Field(4, 11, "Msg.dup", 16)}));
}

struct GoldenCase {
  const char* file;
  std::function<void(CtiBuilder&)> build;
};

// Each row pairs a stored file with the function that describes the same catalogue. A new golden
// file needs both, because the write test compares the two byte for byte and the read test takes
// its input from the stored one.
const GoldenCase kGoldens[] = {
    {"root_only.cti", BuildRootOnly},
    {"sub_members.cti", BuildSubMembers},
    {"lookups.cti", BuildLookups},
};

// A difference here means the file format has changed, even if the reader still accepts its own
// writer's output. The round trip below cannot show that when both sides change together.
TEST(CtiFileGolden, WriterGivesTheGoldenBytes) {
  TempDir dir;
  for (const GoldenCase& c : kGoldens) {
    SCOPED_TRACE(c.file);
    CtiBuilder b;
    c.build(b);
    fs::path out = dir.path() / c.file;
    ASSERT_TRUE(b.Write(out));
    EXPECT_EQ(ReadBytes(out), ReadBytes(Golden(c.file)));
  }
}

TEST(CtiFileGolden, WritingWhatWasReadGivesTheSameBytes) {
  TempDir dir;
  for (const GoldenCase& c : kGoldens) {
    SCOPED_TRACE(c.file);
    CtiPtr f = NewCti();
    ASSERT_TRUE(f->ReadFile(Golden(c.file).c_str()));
    // The input handed to WriteFile is a member of this object, so it has to stay in scope until
    // the write has finished.
    testing_support::CtiReadBack back;
    ASSERT_TRUE(testing_support::ReadBackCatalogue(*f, Golden(c.file), back));
    fs::path out = dir.path() / c.file;
    ASSERT_TRUE(f->WriteFile(out.c_str(), &back.input));
    EXPECT_EQ(ReadBytes(out), ReadBytes(Golden(c.file)));
  }
}

TEST(CtiFileGolden, RootOnlyIsOneEntryAndReadsBackOneNode) {
  Bytes bytes = ReadBytes(Golden("root_only.cti"));
  // The header block takes 4104 bytes; the root id and the entry count follow with two bytes each,
  // so the first entry starts at 4108. The size is checked first because the next lines index into
  // the vector unchecked.
  ASSERT_GE(bytes.size(), 4108u);
  EXPECT_EQ(byteorder::ReadLE16(&bytes[4104]), 4);  // root id
  EXPECT_EQ(byteorder::ReadLE16(&bytes[4106]), 1);  // N

  CtiPtr f = NewCti();
  ASSERT_TRUE(f->ReadFile(Golden("root_only.cti").c_str()));
  _CtiNodeInfo* root = nullptr;
  EXPECT_EQ(f->GetRootNodeInfo(root), 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root, f->FindNodeByID(4));
  EXPECT_EQ(root->nodeType, CTI_NODE_COMPOUND);
  EXPECT_EQ(Str(root->internalUniqueName), "P");
  EXPECT_EQ(Str(root->identifier), "P");
  EXPECT_EQ(root->comments, nullptr);
  EXPECT_EQ(root->subMemberCount, 0);
  EXPECT_EQ(root->refTypeId, CTI_NO_ID);
  EXPECT_EQ(root->valueType, CTI_NO_VALUE_TYPE);
  // Ids below the node count that no entry uses must give null and not a blank node.
  for (uint32_t id = 0; id < 4; ++id) EXPECT_EQ(f->FindNodeByID(id), nullptr) << id;
}

TEST(CtiFileGolden, SubMembersFollowTheLengthRule) {
  Bytes bytes = ReadBytes(Golden("sub_members.cti"));
  // Entry 1 is the root: marker, L, 28 bytes of its own fields, then SUB_MEMBERS.
  ASSERT_EQ(bytes[4108], 1);
  uint32_t length = byteorder::ReadLE32(&bytes[4109]);
  // The entry starts at 4108 with a marker byte and a four-byte length, so its fields begin at
  // 4113. After 28 bytes of them the SUB_MEMBERS tag stands at 4141.
  size_t subs = 4113 + 28;
  ASSERT_EQ(bytes[subs], CTI_TAG_SUB_MEMBERS);
  uint32_t s = byteorder::ReadLE32(&bytes[subs + 1]);
  EXPECT_EQ(byteorder::ReadLE16(&bytes[subs + 5]), 2);
  size_t first = subs + 7;
  ASSERT_EQ(bytes[first], 1);
  uint32_t a = byteorder::ReadLE32(&bytes[first + 1]);
  // A record takes 5 bytes, marker and length, in front of its fields, so the next one starts at
  // first + 5 + a.
  size_t second = first + 5 + a;
  ASSERT_EQ(bytes[second], 1);
  uint32_t b = byteorder::ReadLE32(&bytes[second + 1]);
  EXPECT_EQ(a, 30u);
  EXPECT_EQ(b, 39u);
  // With a = 30 and b = 39 this gives 2 + 38 + 47 = 87, and the root's length becomes 28 + 5 + 87
  // = 120. The bytes really present are 2 + 35 + 44 = 81, which is the difference of 6 checked
  // below.
  EXPECT_EQ(s, 2 + (a + 8) + (b + 8));
  EXPECT_EQ(length, 28 + 5 + s);
  // S counts 3 bytes per sub-member more than the records take.
  EXPECT_EQ(second + 5 + b - (subs + 5), s - 6);

  CtiPtr f = NewCti();
  ASSERT_TRUE(f->ReadFile(Golden("sub_members.cti").c_str()));
  _CtiNodeInfo* root = f->FindNodeByID(4);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->subMemberCount, 2);
  EXPECT_EQ(Str(root->subMembers[0].internalUniqueName), "P.a");
  EXPECT_EQ(root->subMembers[0].nodeType, 8);
  EXPECT_EQ(root->subMembers[0].valueBitLength, 3);
  EXPECT_EQ(Str(root->subMembers[1].internalUniqueName), "P.b");
  EXPECT_EQ(Str(root->subMembers[1].comments), "length");
  EXPECT_EQ(root->subMembers[1].valueBitLength, 8);
  // The sub-members are also entries of their own; the index holds those later copies.
  ASSERT_NE(f->FindNodeByID(5), nullptr);
  EXPECT_NE(f->FindNodeByID(5), &root->subMembers[0]);
  EXPECT_EQ(Str(f->FindNodeByID(5)->internalUniqueName), "P.a");
}

class CtiLookups : public ::testing::Test {
 protected:
  // The initialiser of file_ runs when the fixture object is built, before SetUp, and gtest builds
  // a new fixture for each test. A fatal failure here keeps the test body from running on an
  // object without a catalogue.
  void SetUp() override { ASSERT_TRUE(file_->ReadFile(Golden("lookups.cti").c_str())); }
  CtiPtr file_ = NewCti();
};

TEST_F(CtiLookups, HeaderCarriesTheDeclaration) {
  _CTI_FILE_HDR_Struct* h = nullptr;
  ASSERT_EQ(file_->FetchFileHeader(Golden("lookups.cti").c_str(), h), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->organization, "Halvorn");
  EXPECT_STREQ(h->description, "Lookup catalogue");
  // Only the two characters that were set are compared, so the check does not depend on how the
  // text field is terminated or padded.
  EXPECT_EQ(std::string(h->declarationText, 2), "v1");
  EXPECT_EQ(h->declarationBytes[2], 3);
  EXPECT_EQ(h->lsbFirst, 1);
  EXPECT_EQ(h->constCount, 3u);
  EXPECT_EQ(h->varCount, 1u);
  EXPECT_EQ(h->nodeCount, 12u);
}

TEST_F(CtiLookups, IdsByUniqueName) {
  struct Row {
    const char* name;
    uint32_t id;
    const char* shows;
  } rows[] = {
      {"Msg.cause", 6, "a named node"},
      {"Cause", 7, "a definition outside the root"},
      {"Msg.body.flag", 9, "a nested node"},
      {"Msg.dup", 10, "of two nodes with one name, the one read first"},
      {"zero", 0xFFFFFFFF, "a node with id 0 is never found by name"},
      {"Msg.nothing", 0xFFFFFFFF, "an unknown name"},
      {"", 0xFFFFFFFF, "the empty name"},
  };
  // 0xFFFFFFFF is the answer for "not found". It lies outside the 16-bit ids of the file, so it
  // cannot be mistaken for a node.
  for (const Row& r : rows) EXPECT_EQ(file_->GetIeIdByIdentifier(r.name), r.id) << r.shows;
  EXPECT_EQ(file_->GetIeIdByIdentifier(nullptr), 0xFFFFFFFFu);
}

TEST_F(CtiLookups, NodesById) {
  EXPECT_NE(file_->FindNodeByID(11), nullptr);
  EXPECT_EQ(file_->FindNodeByID(12), nullptr) << "an id equal to the node count";
  EXPECT_EQ(file_->FindNodeByID(0xFFFF), nullptr);
  EXPECT_EQ(file_->FindNodeByID(0xFFFFFFFF), nullptr);
  // Named values have no id; reading them must not take slot 0 from the first constant.
  ASSERT_NE(file_->FindNodeByID(0), nullptr);
  EXPECT_EQ(Str(file_->FindNodeByID(0)->identifier), "zero");
  // The member was written without an id and must read back as CTI_NO_ID. Were it to read as 0, it
  // would compete with the constant "zero" for the first slot of the index.
  EXPECT_EQ(file_->FindNodeByID(7)->subMembers[0].id, CTI_NO_ID);
  EXPECT_EQ(file_->FindNodeByID(7)->subMembers[0].valueBitLength, 0);
  _CtiNodeInfo* crlf = file_->FindNodeByID(2);
  ASSERT_NE(crlf, nullptr);
  EXPECT_EQ(crlf->valueType, CTI_VALUE_TEXT);
  EXPECT_EQ(Str(crlf->valueString), "\r\n");
  EXPECT_EQ(file_->FindNodeByID(3)->nodeType, CTI_NODE_VARIABLE);
}

TEST_F(CtiLookups, ReferenceBorrowsTheDefinitionsMembers) {
  _CtiNodeInfo* cause = file_->FindNodeByID(6);
  _CtiNodeInfo* definition = file_->FindNodeByID(7);
  ASSERT_NE(cause, nullptr);
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(cause->refNode, definition);
  // The reference was built with one member of its own, yet five come back: the reader takes over
  // the count and the pointer of the definition. Both nodes then share one array, so code that
  // releases nodes must free it once.
  EXPECT_EQ(cause->subMemberCount, 5);
  EXPECT_EQ(cause->subMembers, definition->subMembers);
  // The copy of the reference inside the root is linked as well.
  _CtiNodeInfo* root = nullptr;
  file_->GetRootNodeInfo(root);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->subMembers[1].refNode, definition);
}

TEST_F(CtiLookups, CommentsOfNamedValues) {
  struct Row {
    uint32_t id;
    int32_t value;
    const char* comments;
    const char* shows;
  } rows[] = {
      {5, 2, "RELEASE", "a named value"},
      {6, 1, "normal", "named values taken through a reference"},
      {7, 10, "busy", "a range matches its lower value"},
      {7, 15, nullptr, "inside a range is no match"},
      {7, 3, "three", "a named value without comments is passed over"},
      {7, 0, "default", "the default entry has value 0"},
      {5, -1, nullptr, "no such value"},
      {8, 1, nullptr, "a compound (type 3) gives nothing even when a sub-member matches"},
      {10, 0, nullptr, "a node without sub-members"},
      {12, 0, nullptr, "an id beyond the node count"},
  };
  // Both sides pass through Str, so a row with a null comment matches a null result and nothing
  // else. An empty string returned for "no match" would fail.
  for (const Row& r : rows) EXPECT_EQ(Str(file_->FindComments(r.id, r.value)), Str(r.comments)) << r.shows;
}

TEST_F(CtiLookups, MessageTypeNodesInReadingOrder) {
  const std::vector<_CtiNodeInfo*>* list = file_->GetMsgTypeCtiNode();
  ASSERT_NE(list, nullptr);
  // The copy inside the root is read first, the entry of its own later.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(Str((*list)[0]->internalUniqueName), "Msg.message_type");
  EXPECT_EQ((*list)[1], file_->FindNodeByID(5));
}

// Fetching the header is enough to make a later ReLoad work: the path is remembered even though no
// node has been read. Before the first successful call there is no path, and ReLoad returns false.
TEST(CtiFile, ReLoadAfterFetchFileHeaderGivesTheSameHeader) {
  CtiPtr f = NewCti();
  EXPECT_FALSE(f->ReLoad()) << "nothing to reload yet";
  _CTI_FILE_HDR_Struct* h = nullptr;
  ASSERT_EQ(f->FetchFileHeader(Golden("lookups.cti").c_str(), h), 0);
  // A copy is taken because h is used again after ReLoad. The comparison thus also requires the
  // header to stay at the same address while the catalogue is loaded.
  _CTI_FILE_HDR_Struct before = *h;
  _CtiNodeInfo* root = nullptr;
  f->GetRootNodeInfo(root);
  EXPECT_EQ(root, nullptr) << "a header fetch reads no nodes";
  ASSERT_TRUE(f->ReLoad());
  EXPECT_EQ(std::memcmp(h, &before, sizeof before), 0);
  f->GetRootNodeInfo(root);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Str(root->internalUniqueName), "Msg");
}

// The path grows in folders of 60 characters, each well within the usual limit for one name, until
// the whole exceeds 2100. ReLoad works from the stored path, so a path cut short at some fixed
// size would make it fail here.
TEST(CtiFile, LongPathIsKeptWhole) {
  TempDir dir;
  fs::path deep = dir.path();
  while (deep.string().size() < 2100) deep /= std::string(60, 'd');
  fs::create_directories(deep);
  fs::path file = deep / "P.cti";
  fs::copy_file(Golden("root_only.cti"), file);
  CtiPtr f = NewCti();
  _CTI_FILE_HDR_Struct* h = nullptr;
  ASSERT_EQ(f->FetchFileHeader(file.c_str(), h), 0);
  EXPECT_TRUE(f->ReLoad());
}

// A file that cannot be opened is treated differently from a damaged one: the earlier catalogue
// stays usable, whereas the corrupt-file tests expect an empty object.
TEST(CtiFile, MissingFileIsReportedAndKeepsTheEarlierRead) {
  CtiPtr f = NewCti();
  ASSERT_TRUE(f->ReadFile(Golden("root_only.cti").c_str()));
  TempDir dir;
  std::string missing = (dir.path() / "missing.cti").string();
  testing_support::NoticeCapture notices;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(f->ReadFile(missing.c_str()));
  // The pointer starts as a non-null dummy, so that the check for null proves the failing call
  // cleared it. It is never dereferenced.
  _CTI_FILE_HDR_Struct* h = reinterpret_cast<_CTI_FILE_HDR_Struct*>(1);
  EXPECT_EQ(f->FetchFileHeader(missing.c_str(), h), -1);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Two texts are expected, one from ReadFile and one from FetchFileHeader. The message goes out
  // as a notice, and standard output has to stay empty.
  EXPECT_EQ(notices.Texts(), std::vector<std::string>(2, "Can't open file: " + missing));
  EXPECT_NE(f->FindNodeByID(4), nullptr);
}

// Hand-made catalogue files: a header block, the root id, N and the entries given.
Bytes CatalogueBytes(uint32_t nodeCount, uint16_t rootId, uint16_t n, const Bytes& entries) {
  // All other header fields stay zero, including the counts of constants and variables. The entry
  // count n is passed apart from the entries, so a test can announce more entries than it
  // supplies.
  Bytes out(CTI_HEADER_BLOCK_SIZE, 0);
  byteorder::WriteLE32(&out[0], CTI_MAGIC_1);
  byteorder::WriteLE32(&out[4], CTI_MAGIC_2);
  byteorder::WriteLE32(&out[8 + 364], nodeCount);
  out.resize(out.size() + 4);
  byteorder::WriteLE16(&out[4104], rootId);
  byteorder::WriteLE16(&out[4106], n);
  out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

// Collects the fields of one record in little-endian order. Each call appends and returns the
// object, so the order of the calls is the order in the file, and nothing is checked: wrong tags
// and lengths are what many tests are after.
struct Rec {
  Bytes b;
  Rec& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Rec& U16(uint16_t v) {
    // The low byte goes first: U16(0x0102) appends 02, then 01.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
    return *this;
  }
  Rec& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Rec& Str(uint8_t tag, const std::string& s) {
    // The length is stored in 16 bits and the text follows without a terminator, so "one" takes 1
    // + 2 + 3 = 6 bytes.
    U8(tag).U16(uint16_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Rec& Raw(const Bytes& r) {
    b.insert(b.end(), r.begin(), r.end());
    return *this;
  }
  /// This record's fields as an entry: marker 1, L, fields.
  Bytes Entry(int64_t extraLength = 0) const {
    // extraLength changes only the length written, not the bytes that follow. Tests use it to
    // announce more than is there, as with the 3 extra bytes counted per sub-member.
    Rec e;
    e.U8(1).U32(uint32_t(int64_t(b.size()) + extraLength)).Raw(b);
    return e.b;
  }
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The scratch folder is scoped to this call. Callers look at what f holds in memory afterwards and
// should not count on the file for a ReLoad.
bool ReadBytesAsCatalogue(CCtiFile& f, const Bytes& bytes) {
  TempDir dir;
  fs::path p = dir.path() / "x.cti";
  EXPECT_TRUE(WriteBytes(p, bytes));
  return f.ReadFile(p.c_str());
}

TEST(CtiFileRecords, UnknownTagSkipsItsBytesAndEndsTheNode) {
  Rec node5;
  // Tag 14 stands for a field the reader does not know. Its four-byte length of 6 tells the reader
  // how much to skip; without that step the nines would be taken for tags.
  node5.U8(CTI_TAG_NODE_TYPE).U8(4).U8(CTI_TAG_ID).U16(5).U8(14).U32(6).Raw({9, 9, 9, 9, 9, 9});
  Rec node6;
  node6.U8(CTI_TAG_NODE_TYPE).U8(4).U8(CTI_TAG_ID).U16(6).Str(CTI_TAG_INTERNAL_UNIQUE_NAME, "Q.six");
  // The unknown field is the last of node 5 as far as the reader goes, although L promises one more
  // field; the next entry follows at once.
  Bytes file = CatalogueBytes(8, 5, 2, Join({node5.Entry(+4), node6.Entry()}));
  CtiPtr f = NewCti();
  ASSERT_TRUE(ReadBytesAsCatalogue(*f, file));
  ASSERT_NE(f->FindNodeByID(5), nullptr);
  EXPECT_EQ(f->FindNodeByID(5)->nodeType, 4);
  EXPECT_EQ(f->GetIeIdByIdentifier("Q.six"), 6u);

  // Fields after the unknown one in the same record are not read as the node's.
  Rec late;
  late.U8(CTI_TAG_NODE_TYPE).U8(4).U8(CTI_TAG_ID).U16(5).U8(14).U32(6).Raw({9, 9, 9, 9, 9, 9});
  late.Str(CTI_TAG_INTERNAL_UNIQUE_NAME, "Q.late");
  // The same object reads a second catalogue, so this also relies on ReadFile replacing the
  // earlier one.
  ASSERT_TRUE(ReadBytesAsCatalogue(*f, CatalogueBytes(8, 5, 1, late.Entry())));
  EXPECT_EQ(f->FindNodeByID(5)->internalUniqueName, nullptr);
  EXPECT_EQ(f->GetIeIdByIdentifier("Q.late"), 0xFFFFFFFFu);
}

TEST(CtiFileRecords, NestedNodeFieldReadsIntoTheSameNode) {
  Rec inner;
  inner.U8(CTI_TAG_ID).U16(5).Str(CTI_TAG_INTERNAL_UNIQUE_NAME, "Q.five");
  Rec outer;
  // The nested field carries 12 bytes, 3 for the id and 9 for the name. Unlike a sub-member it
  // creates no child: type, id, name and the value that follows all land in node 5.
  outer.U8(CTI_TAG_NODE_TYPE).U8(7).U8(CTI_TAG_NODE).U32(uint32_t(inner.b.size())).Raw(inner.b);
  outer.U8(CTI_TAG_VALUE).U32(77);
  CtiPtr f = NewCti();
  ASSERT_TRUE(ReadBytesAsCatalogue(*f, CatalogueBytes(8, 5, 1, outer.Entry())));
  _CtiNodeInfo* n = f->FindNodeByID(5);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->nodeType, 7);
  EXPECT_EQ(n->value, 77u);
  EXPECT_EQ(f->GetIeIdByIdentifier("Q.five"), 5u);
}

TEST(CtiFileRecords, UnresolvedReferenceKeepsItsOwnMembers) {
  // A reference to an id no node has, in a record that also carries sub-members of its own (the
  // writer never makes such a record): the node stays unlinked and nothing is lost or leaked.
  Rec member;
  member.U8(CTI_TAG_NODE_TYPE).U8(15).U8(CTI_TAG_VALUE).U32(1).Str(CTI_TAG_COMMENTS, "one");
  Rec node;
  node.U8(CTI_TAG_NODE_TYPE).U8(5).U8(CTI_TAG_REF_TYPE_ID).U16(6).U8(CTI_TAG_ID).U16(5);
  // The member's fields take 2 + 5 + 6 = 13 bytes, so the sub-member length is 2 + 13 + 8 = 23
  // although 20 bytes follow. The entry's length has to count the same 3 bytes, hence Entry(+3).
  node.U8(CTI_TAG_SUB_MEMBERS).U32(2 + uint32_t(member.b.size()) + 8).U16(1).Raw(member.Entry());
  CtiPtr f = NewCti();
  ASSERT_TRUE(ReadBytesAsCatalogue(*f, CatalogueBytes(8, 5, 1, node.Entry(+3))));
  _CtiNodeInfo* n = f->FindNodeByID(5);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->refNode, nullptr);
  EXPECT_EQ(n->subMemberCount, 1);
  EXPECT_EQ(Str(f->FindComments(5, 1)), "one");
}

TEST(CtiFileRecords, CyclicReferencesLinkWithoutHanging) {
  // Node 1 references itself, 2 and 3 reference each other, and a member of 4 references 4.
  CtiBuilder b;
  b.NodeCount(6);
  b.Definition(Field(5, 1, "A", 8).Ref(1));
  b.Definition(Field(5, 2, "B", 8).Ref(3));
  b.Definition(Field(5, 3, "C", 8).Ref(2));
  // D.self is a member of node 4 and takes over the members of node 4, so it ends up among its own
  // members. A walk down the sub-members from here never ends, and code that visits linked nodes
  // needs its own stop.
  b.Root(Compound(4, "D", {Field(5, 5, "D.self", 8).Ref(4), Field(4, CTI_NO_ID, "D.x", 8)}));
  TempDir dir;
  ASSERT_TRUE(b.Write(dir.path() / "cycle.cti"));
  CtiPtr f = NewCti();
  ASSERT_TRUE(f->ReadFile((dir.path() / "cycle.cti").c_str()));
  EXPECT_EQ(f->FindNodeByID(1)->refNode, f->FindNodeByID(1));
  EXPECT_EQ(f->FindNodeByID(2)->refNode, f->FindNodeByID(3));
  EXPECT_EQ(f->FindNodeByID(3)->refNode, f->FindNodeByID(2));
  EXPECT_EQ(f->FindNodeByID(5)->refNode, f->FindNodeByID(4));
  EXPECT_EQ(f->FindNodeByID(5)->subMemberCount, 2);
}

TEST(CtiFileRecords, DeepNestingIsReadAndWrittenWithoutRecursion) {
  constexpr size_t kDepth = 200000;
  // A chain of sub-members, each node the only member of the one above.
  std::vector<_CtiNodeInfo> chain(kDepth);
  for (size_t i = 0; i < kDepth; ++i) {
    chain[i] = _CtiNodeInfo{};
    chain[i].nodeType = 3;
    // Only the top node has an id, which fits a node count of 1 and an index with a single slot.
    // The others are reachable through their parent alone.
    chain[i].id = i == 0 ? 0 : CTI_NO_ID;
    chain[i].refTypeId = CTI_NO_ID;
    chain[i].valueType = CTI_NO_VALUE_TYPE;
    chain[i].valueBitLength = CTI_NO_ID;
    if (i + 1 < kDepth) {
      chain[i].subMemberCount = 1;
      chain[i].subMembers = &chain[i + 1];
    }
  }
  _CTI_FILE_HDR_Struct header{};
  header.nodeCount = 1;
  _CtiNodeInfo* index[1] = {&chain[0]};
  _CtiInputInfo info{&header, nullptr, nullptr, &chain[0], index};
  TempDir dir;
  fs::path path = dir.path() / "deep.cti";
  CtiPtr f = NewCti();
  ASSERT_TRUE(f->WriteFile(path.c_str(), &info));
  ASSERT_TRUE(f->ReadFile(path.c_str()));
  const _CtiNodeInfo* n = f->FindNodeByID(0);
  size_t depth = 1;
  // The count starts at 1 for the top node and stops at the last one, which has no sub-members.
  // Reaching exactly 200000 shows that no level was lost in writing or reading.
  for (; n && n->subMemberCount == 1; n = n->subMembers) ++depth;
  EXPECT_EQ(depth, kDepth);

  // The same depth in nested NODE fields of one record.
  Rec fields;
  fields.U8(CTI_TAG_NODE_TYPE).U8(3).U8(CTI_TAG_ID).U16(0);
  Rec top;
  // Each level adds a tag and a four-byte length, 5 bytes, and its length covers everything inside
  // it. The outermost is 5 * 199999 + 5 = 1000000 and the innermost 5, the size of the type and id
  // fields.
  for (size_t i = 0; i < kDepth; ++i)
    top.U8(CTI_TAG_NODE).U32(uint32_t(5 * (kDepth - 1 - i) + fields.b.size()));
  top.Raw(fields.b);
  ASSERT_TRUE(ReadBytesAsCatalogue(*f, CatalogueBytes(1, 0, 1, top.Entry())));
  ASSERT_NE(f->FindNodeByID(0), nullptr);
  EXPECT_EQ(f->FindNodeByID(0)->nodeType, 3);
}

// Every failure leaves an object that holds nothing.
void ExpectEmpty(CCtiFile& f, const char* why) {
  // The dummy value shows that GetRootNodeInfo writes null itself; a call that left the argument
  // alone would fail the check.
  _CtiNodeInfo* root = reinterpret_cast<_CtiNodeInfo*>(1);
  f.GetRootNodeInfo(root);
  EXPECT_EQ(root, nullptr) << why;
  for (uint32_t id = 0; id < 16; ++id) EXPECT_EQ(f.FindNodeByID(id), nullptr) << why << " id " << id;
  EXPECT_EQ(f.GetMsgTypeCtiNode(), nullptr) << why;
  EXPECT_EQ(f.GetIeIdByIdentifier("Msg"), 0xFFFFFFFFu) << why;
}

TEST(CtiFileCorrupt, BadFilesGiveFalseAndAnEmptyObject) {
  const Bytes lookups = ReadBytes(Golden("lookups.cti"));
  const Bytes sub = ReadBytes(Golden("sub_members.cti"));
  const Bytes rootOnly = ReadBytes(Golden("root_only.cti"));
  // The bytes are taken by value, so each row damages its own copy and the loaded golden files
  // stay intact for the next row.
  auto patched = [](Bytes b, size_t at, uint32_t v, int width) {
    if (width == 2)
      byteorder::WriteLE16(&b[at], uint16_t(v));
    else
      byteorder::WriteLE32(&b[at], v);
    return b;
  };
  struct Row {
    const char* what;
    Bytes bytes;
  } rows[] = {
      {"empty file", {}},
      {"header block one byte short", Bytes(lookups.begin(), lookups.begin() + 4103)},
      {"first magic word changed", patched(lookups, 0, CTI_MAGIC_1 ^ 1, 4)},
      {"second magic word changed", patched(lookups, 4, CTI_MAGIC_2 ^ 0x100, 4)},
      {"header block alone", Bytes(lookups.begin(), lookups.begin() + 4104)},
      {"no entry count", Bytes(lookups.begin(), lookups.begin() + 4107)},
      {"entry count 0", patched(lookups, 4106, 0, 2)},
      {"node count above 16-bit ids", patched(lookups, 8 + 364, CTI_MAX_NODE_COUNT + 1, 4)},
      {"entry count beyond the bytes", patched(rootOnly, 4106, 0xFFFF, 2)},
      {"a second entry missing", patched(rootOnly, 4106, 2, 2)},
      {"sub-member count beyond the bytes", patched(sub, 4113 + 28 + 5, 0xFFFF, 2)},
      {"record longer than the file", patched(rootOnly, 4109, 1000, 4)},
      {"unknown field longer than the file", CatalogueBytes(8, 0, 1, Rec().U8(14).U32(100).Entry())},
      {"string longer than the file", CatalogueBytes(8, 0, 1, Rec().U8(CTI_TAG_COMMENTS).U16(500).Entry())},
  };
  for (const Row& r : rows) {
    CtiPtr f = NewCti();
    // A good catalogue is loaded first. The later check for emptiness then proves that the failed
    // read dropped the old nodes, which a fresh object could not show.
    ASSERT_TRUE(f->ReadFile(Golden("lookups.cti").c_str()));
    EXPECT_FALSE(ReadBytesAsCatalogue(*f, r.bytes)) << r.what;
    ExpectEmpty(*f, r.what);
  }
}

TEST(CtiFileCorrupt, EveryTruncationIsRefused) {
  const Bytes whole = ReadBytes(Golden("lookups.cti"));
  TempDir dir;
  fs::path p = dir.path() / "cut.cti";
  CtiPtr f = NewCti();
  // The cuts start at the bare header block and end one byte short of the whole file. Each end of
  // file inside an entry is covered, whichever field it falls in.
  for (size_t size = CTI_HEADER_BLOCK_SIZE; size < whole.size(); ++size) {
    ASSERT_TRUE(WriteBytes(p, Bytes(whole.begin(), whole.begin() + ptrdiff_t(size))));
    ASSERT_FALSE(f->ReadFile(p.c_str())) << "cut to " << size << " bytes";
  }
  ExpectEmpty(*f, "after the last cut");
}

TEST(CtiFileWrite, RefusesWhatItCannotWrite) {
  CtiBuilder b;
  BuildRootOnly(b);
  CtiPtr f = NewCti();
  TempDir dir;
  EXPECT_FALSE(f->WriteFile(nullptr, b.Input()));
  EXPECT_FALSE(f->WriteFile((dir.path() / "x.cti").c_str(), nullptr));
  EXPECT_FALSE(f->WriteFile((dir.path() / "no" / "such" / "x.cti").c_str(), b.Input()));
  EXPECT_FALSE(f->WriteFile(dir.path().c_str(), b.Input())) << "a folder";
  // On Linux this device opens normally and fails when data is written to it, so WriteFile has to
  // notice errors after a successful open. It does not exist on every platform, hence the test for
  // it.
  if (fs::exists("/dev/full")) {
    EXPECT_FALSE(f->WriteFile("/dev/full", b.Input())) << "a full device";
  }
}

}  // namespace
