#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/presence_bits.h"
#include "recordstore/recordformat.h"

class CAppRecordColumn;

/// The bytes of the record file format, written and read field by field (little-endian).
namespace recordcodec {

/// Bytes of the presence bitmap of a record of `columns` columns.
constexpr uint32_t BitmapSize(uint32_t columns) { return uint32_t(presence::Bytes(columns)); }
/// Bytes in front of a record's values: its number and its bitmap.
constexpr uint64_t RecordHeadSize(uint32_t columns) { return 8 + BitmapSize(columns); }
/// File position of block 0's first data byte.
constexpr uint64_t Block0Position(uint32_t columns, uint32_t recordsPerBlock) {
  return RECORD_FILE_HEADER_SIZE + uint64_t(columns) * RECORD_COLUMN_DEF_SIZE +
         uint64_t(recordsPerBlock) * RECORD_ID_POS_SIZE;
}

void EncodeHeader(const _SAppRecordFileHeader& header, uint8_t* out);
void DecodeHeader(const uint8_t* in, _SAppRecordFileHeader& header);
/// True when a header read from a file of `fileSize` bytes is one the format allows: version 1,
/// R of 32768 or 1024, at most 128 blocks, every block but the last full, the block records
/// adding up to the records stored, every block where the previous one ends plus its id index,
/// and the column definitions and every block's data inside the file.
bool CheckHeader(const _SAppRecordFileHeader& header, uint64_t fileSize);

void EncodeColumnDefs(const _SRecordDataDef* defs, uint32_t count, uint8_t* out);
/// Decodes `count` definitions; every name comes out NUL-terminated.
void DecodeColumnDefs(const uint8_t* in, uint32_t count, _SRecordDataDef* defs);

void EncodeIdIndex(const _SRecordIdPos* index, uint32_t count, uint8_t* out);
void DecodeIdIndex(const uint8_t* in, uint32_t count, _SRecordIdPos* index);

/// Bytes the values of `row` take in a record, checking the row against the column
/// definitions: one column per definition, each of its definition's type (1-15), texts and
/// byte arrays short enough for their 16-bit length, bytes present where a length says so.
/// False when the row cannot be stored.
bool ValuesSize(const std::vector<CAppRecordColumn*>& row, const _SRecordDataDef* defs, uint32_t count,
                uint64_t& size);
/// Writes the record number and the presence bitmap of `row` (RecordHeadSize bytes).
void EncodeRecordHead(uint64_t number, const std::vector<CAppRecordColumn*>& row, uint8_t* out);
/// Writes the values of a row that ValuesSize accepted at the start of out; false when they do
/// not fit.
[[nodiscard]] bool EncodeValues(const std::vector<CAppRecordColumn*>& row, std::span<uint8_t> out);

/// Decodes a record of `length` bytes into `columns` (one per definition): every column is
/// marked present, texts and bytes point into the record. 0, or -1 when the record is shorter
/// than its number and bitmap, a column has a type outside 1-15, a value or its length runs
/// past the record, or a text does not end in a NUL.
int DecodeRecord(const uint8_t* record, size_t length, const _SRecordDataDef* defs, uint32_t count,
                 CAppRecordColumn* const* columns);

}  // namespace recordcodec
