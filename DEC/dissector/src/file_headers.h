#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/dinfile.h"

namespace dissector_detail {

/// Checks the header block at the start of bytes (length, magic words, node count) and decodes the
/// header; false when the block is short or bad.
bool DecodeCtiHeaderBlock(std::span<const uint8_t> bytes, _CTI_FILE_HDR_Struct& header);
/// Appends the whole header block: magic words, header, zero fill.
void EncodeCtiHeaderBlock(const _CTI_FILE_HDR_Struct& header, std::vector<uint8_t>& out);

/// Checks the header block at the start of bytes (length, magic words, IE id count) and decodes
/// the header; false when the block is short or bad.
bool DecodeDinHeaderBlock(std::span<const uint8_t> bytes, _DIN_FILE_HDR_Struct& header);
/// Appends the whole header block: magic words, header, zero fill.
void EncodeDinHeaderBlock(const _DIN_FILE_HDR_Struct& header, std::vector<uint8_t>& out);

}  // namespace dissector_detail
