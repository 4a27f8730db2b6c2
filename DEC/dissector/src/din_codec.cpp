/*
 * Converts a program file to a DinProgram and back. The file holds the header block, the constants
 * with the bytes of each text right after its record, the variables and the instructions. No table
 * has a start mark, so parser and encoder must walk them in the same order with the same record
 * sizes. ParseProgram fills the tables before it points info at them; EncodeProgram relies on
 * CanEncodeProgram having checked the pointers.
 */
#include <cstring>

#include "din_program.h"
#include "file_headers.h"
#include "platform/byte_cursor.h"
#include "platform/byte_writer.h"

namespace dissector_detail {

using byteorder::ByteCursor;
using byteorder::ByteWriter;

namespace {

// The third word is read only to keep the cursor in step with the record; text starts out null.
bool ReadVariant(ByteCursor& cur, _SVariant& v) {
  uint32_t unused;
  v.text = nullptr;
  return cur.U32(v.type) && cur.U32(v.value) && cur.U32(unused);
}

// Records are checked against the bytes left before their table is allocated, so a count that
// the file cannot hold never sizes an allocation.
bool Fits(const ByteCursor& cur, uint64_t count, uint64_t recordSize) {
  // Dividing avoids a product that could overflow. With 30 bytes left and records of 12, two fit
  // and a count of 3 is refused.
  return count <= cur.Remaining() / recordSize;
}

void PutVariant(ByteWriter& w, const _SVariant& v) {
  w.U32(v.type);
  w.U32(v.value);
  w.U32(0);  // the text pointer is not stored
}

}  // namespace

std::unique_ptr<DinProgram> ParseProgram(std::span<const uint8_t> file) {
  auto prog = std::make_unique<DinProgram>();
  if (!DecodeDinHeaderBlock(file, prog->header)) return nullptr;
  const _DIN_FILE_HDR_Struct& h = prog->header;
  ByteCursor cur(file);
  if (!cur.Skip(DIN_HEADER_BLOCK_SIZE)) return nullptr;

  if (!Fits(cur, h.constCount, DIN_VARIANT_RECORD_SIZE)) return nullptr;
  prog->constants.resize(h.constCount);
  for (_SVariant& c : prog->constants) {
    if (!ReadVariant(cur, c)) return nullptr;
    if (c.type != DIN_VARIANT_TEXT) continue;
    const uint8_t* bytes;
    // Fits counted the fixed records only, so the length of each text is checked here against the
    // bytes left.
    if (!cur.Bytes(c.value, bytes)) return nullptr;
    // The length is widened before adding the NUL's byte; in 32 bits, 0xFFFFFFFF + 1 would wrap to
    // 0.
    auto text = std::make_unique<char[]>(size_t(c.value) + 1);
    std::memcpy(text.get(), bytes, c.value);
    text[c.value] = '\0';
    c.text = text.get();
    // The array stays at its address when its owner moves into texts, so c.text remains valid as
    // long as the program lives.
    prog->texts.push_back(std::move(text));
  }

  if (!Fits(cur, h.varCount, DIN_VARIANT_RECORD_SIZE)) return nullptr;
  prog->variables.resize(h.varCount);
  // No text bytes follow a variable, whatever its type.
  for (_SVariant& v : prog->variables)
    if (!ReadVariant(cur, v)) return nullptr;

  if (!Fits(cur, h.instructionCount, DIN_INSTRUCTION_SIZE)) return nullptr;
  prog->instructions.resize(h.instructionCount);
  for (_SInstruction& ins : prog->instructions) {
    uint8_t op = 0;
    uint16_t a = 0, b = 0;
    uint32_t c = 0;
    if (!cur.U8(op) || !cur.U16(a) || !cur.U16(b) || !cur.U32(c)) return nullptr;
    ins = _SInstruction{op, a, b, c};
  }

  // These pointers are taken after the last resize, which could have moved the tables. An empty
  // table is shown as null.
  prog->info.header = &prog->header;
  prog->info.instructions = prog->instructions.empty() ? nullptr : prog->instructions.data();
  prog->info.constants = prog->constants.empty() ? nullptr : prog->constants.data();
  prog->info.variables = prog->variables.empty() ? nullptr : prog->variables.data();
  return prog;
}

bool CanEncodeProgram(const _DinInputInfo& info) {
  const _DIN_FILE_HDR_Struct* h = info.header;
  if (!h) return false;
  if ((h->constCount && !info.constants) || (h->varCount && !info.variables) ||
      (h->instructionCount && !info.instructions))
    return false;
  for (uint32_t i = 0; i < h->constCount; ++i) {
    const _SVariant& c = info.constants[i];
    if (c.type == DIN_VARIANT_TEXT && c.value && !c.text) return false;
  }
  return true;
}

std::vector<uint8_t> EncodeProgram(const _DinInputInfo& info) {
  const _DIN_FILE_HDR_Struct& h = *info.header;
  std::vector<uint8_t> out;
  EncodeDinHeaderBlock(h, out);
  ByteWriter w(out);
  for (uint32_t i = 0; i < h.constCount; ++i) {
    const _SVariant& c = info.constants[i];
    PutVariant(w, c);
    // The text goes out without a NUL: a text of 3 bytes takes its record plus 3 bytes.
    if (c.type == DIN_VARIANT_TEXT && c.value) w.Bytes(c.text, c.value);
  }
  for (uint32_t i = 0; i < h.varCount; ++i) PutVariant(w, info.variables[i]);
  for (uint32_t i = 0; i < h.instructionCount; ++i) {
    const _SInstruction ins = info.instructions[i];
    w.U8(ins.opcode);
    w.U16(ins.a);
    w.U16(ins.b);
    w.U32(ins.c);
  }
  return out;
}

}  // namespace dissector_detail
