/*
 * Converts the header blocks of the two file kinds between bytes and structs. A block starts with
 * two magic words, and the header fields follow at fixed offsets counted from byte 8. The shared
 * helpers handle the fields common to both kinds, while the block functions add the magic, the
 * first word and the fields after the counts. Decoders change the caller's header only on success;
 * encoders append to the output.
 */
#include "file_headers.h"

#include <cstring>

#include "platform/byteorder.h"

namespace dissector_detail {

namespace {

// Both headers share their first 364 bytes: the protocol declaration and two counts.
template <typename Header>
void DecodeShared(const uint8_t* p, Header& h) {
  // The offset counts from behind the magic words, so p + 4 is byte 12 of the block. The word at p
  // is left to the caller, as the two kinds store it in different fields. Character arrays are
  // copied whole, with no NUL added.
  std::memcpy(h.organization, p + 4, sizeof h.organization);
  std::memcpy(h.description, p + 36, sizeof h.description);
  std::memcpy(h.declarationText, p + 292, sizeof h.declarationText);
  h.reserved307 = p[307];
  std::memcpy(h.declarationBytes, p + 308, sizeof h.declarationBytes);
  h.lsbFirst = p[324];
  std::memcpy(h.reserved325, p + 325, sizeof h.reserved325);
  h.constCount = byteorder::ReadLE32(p + 356);
  h.varCount = byteorder::ReadLE32(p + 360);
}

// Mirrors DecodeShared offset by offset; a change to one needs the same change in the other, or
// written files no longer read back alike.
template <typename Header>
void EncodeShared(const Header& h, uint8_t* p) {
  std::memcpy(p + 4, h.organization, sizeof h.organization);
  std::memcpy(p + 36, h.description, sizeof h.description);
  std::memcpy(p + 292, h.declarationText, sizeof h.declarationText);
  p[307] = h.reserved307;
  std::memcpy(p + 308, h.declarationBytes, sizeof h.declarationBytes);
  p[324] = h.lsbFirst;
  std::memcpy(p + 325, h.reserved325, sizeof h.reserved325);
  byteorder::WriteLE32(p + 356, h.constCount);
  byteorder::WriteLE32(p + 360, h.varCount);
}

// Reads eight bytes without a size check, so callers must test the size first.
bool MagicMatches(std::span<const uint8_t> bytes, uint32_t first, uint32_t second) {
  return byteorder::ReadLE32(bytes.data()) == first && byteorder::ReadLE32(bytes.data() + 4) == second;
}

}  // namespace

bool DecodeCtiHeaderBlock(std::span<const uint8_t> bytes, _CTI_FILE_HDR_Struct& header) {
  if (bytes.size() < CTI_HEADER_BLOCK_SIZE || !MagicMatches(bytes, CTI_MAGIC_1, CTI_MAGIC_2)) return false;
  const uint8_t* p = bytes.data() + 8;
  // Decoding goes into a local copy, so a refused node count leaves the caller's header untouched.
  _CTI_FILE_HDR_Struct h{};
  h.reserved0 = byteorder::ReadLE32(p);
  DecodeShared(p, h);
  h.nodeCount = byteorder::ReadLE32(p + 364);
  // Node ids are 16 bits wide; a larger id space cannot be meant and would only size a huge index.
  if (h.nodeCount > CTI_MAX_NODE_COUNT) return false;
  header = h;
  return true;
}

void EncodeCtiHeaderBlock(const _CTI_FILE_HDR_Struct& header, std::vector<uint8_t>& out) {
  size_t start = out.size();
  out.resize(start + CTI_HEADER_BLOCK_SIZE, 0);
  // Taken after the resize, which may move the buffer. Existing content of out stays in front of
  // the block.
  uint8_t* block = out.data() + start;
  byteorder::WriteLE32(block, CTI_MAGIC_1);
  byteorder::WriteLE32(block + 4, CTI_MAGIC_2);
  uint8_t* p = block + 8;
  byteorder::WriteLE32(p, header.reserved0);
  EncodeShared(header, p);
  byteorder::WriteLE32(p + 364, header.nodeCount);
}

bool DecodeDinHeaderBlock(std::span<const uint8_t> bytes, _DIN_FILE_HDR_Struct& header) {
  if (bytes.size() < DIN_HEADER_BLOCK_SIZE || !MagicMatches(bytes, DIN_MAGIC_1, DIN_MAGIC_2)) return false;
  const uint8_t* p = bytes.data() + 8;
  _DIN_FILE_HDR_Struct h{};
  h.formatWord = byteorder::ReadLE32(p);
  DecodeShared(p, h);
  h.ieIdCount = byteorder::ReadLE32(p + 364);
  h.instructionCount = byteorder::ReadLE32(p + 368);
  // The reserved bytes are carried along unread, so that decoding and encoding a header keeps
  // them.
  std::memcpy(h.reserved372, p + 372, sizeof h.reserved372);
  // IE ids are 16-bit operands; a larger id space would only size huge per-protocol tables.
  if (h.ieIdCount > DIN_MAX_IE_ID_COUNT) return false;
  header = h;
  return true;
}

void EncodeDinHeaderBlock(const _DIN_FILE_HDR_Struct& header, std::vector<uint8_t>& out) {
  size_t start = out.size();
  out.resize(start + DIN_HEADER_BLOCK_SIZE, 0);
  uint8_t* block = out.data() + start;
  byteorder::WriteLE32(block, DIN_MAGIC_1);
  byteorder::WriteLE32(block + 4, DIN_MAGIC_2);
  uint8_t* p = block + 8;
  byteorder::WriteLE32(p, header.formatWord);
  EncodeShared(header, p);
  byteorder::WriteLE32(p + 364, header.ieIdCount);
  byteorder::WriteLE32(p + 368, header.instructionCount);
  // The tail begins at byte 380 of the block: 8 for the magic words plus 372.
  std::memcpy(p + 372, header.reserved372, sizeof header.reserved372);
}

}  // namespace dissector_detail
