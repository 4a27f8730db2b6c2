/*
 * Converts record-file structures to and from their little-endian byte form. For a row, ValuesSize
 * checks the columns and gives the room their values need, then EncodeRecordHead and EncodeValues
 * write the two parts of the record, and DecodeRecord reads the values back by the column
 * definitions. The header, definition and index routines work at fixed offsets and check no buffer
 * sizes, so their callers must supply enough room. DecodeHeader accepts any numbers; CheckHeader
 * is what judges them.
 */
#include "recordcodec.h"

#include <bit>
#include <cstring>

#include "platform/byte_cursor.h"
#include "platform/byte_writer.h"
#include "platform/byteorder.h"
#include "platform/presence_bits.h"
#include "recordstore/recordcolumn.h"

using byteorder::ReadLE16;
using byteorder::ReadLE32;
using byteorder::ReadLE64;
using byteorder::WriteLE16;
using byteorder::WriteLE32;
using byteorder::WriteLE64;

namespace recordcodec {

void EncodeHeader(const _SAppRecordFileHeader& h, uint8_t* out) {
  std::memcpy(out, h.reserved, sizeof h.reserved);
  WriteLE32(out + 16, h.version);
  WriteLE32(out + 20, h.fileType);
  WriteLE32(out + 24, h.recordsPerBlock);
  WriteLE32(out + 28, h.blocksUsed);
  WriteLE32(out + 32, h.recordsStored);
  for (uint32_t k = 0; k < RECORD_BLOCKS_PER_FILE; ++k) {
    // Block entries take 16 bytes each from offset 36, so entry 1 starts at 52 with its byte count
    // at 60 and its record count at 64. DecodeHeader must use the same offsets.
    uint8_t* e = out + 36 + 16 * k;
    WriteLE64(e, h.blocks[k].position);
    WriteLE32(e + 8, h.blocks[k].bytes);
    WriteLE32(e + 12, h.blocks[k].records);
  }
  WriteLE32(out + 2084, h.columnCount);
}

void DecodeHeader(const uint8_t* in, _SAppRecordFileHeader& h) {
  std::memcpy(h.reserved, in, sizeof h.reserved);
  h.version = ReadLE32(in + 16);
  h.fileType = ReadLE32(in + 20);
  h.recordsPerBlock = ReadLE32(in + 24);
  h.blocksUsed = ReadLE32(in + 28);
  h.recordsStored = ReadLE32(in + 32);
  for (uint32_t k = 0; k < RECORD_BLOCKS_PER_FILE; ++k) {
    const uint8_t* e = in + 36 + 16 * k;
    h.blocks[k].position = ReadLE64(e);
    h.blocks[k].bytes = ReadLE32(e + 8);
    h.blocks[k].records = ReadLE32(e + 12);
  }
  h.columnCount = ReadLE32(in + 2084);
}

// Accepts a header only if its counts agree with each other and its blocks form an unbroken chain
// inside the file.
bool CheckHeader(const _SAppRecordFileHeader& h, uint64_t fileSize) {
  const uint32_t r = h.recordsPerBlock;
  if (h.version != RECORD_FILE_VERSION) return false;
  if (r != RECORDS_PER_BLOCK && r != RECORDS_PER_SMALL_BLOCK) return false;
  if (h.blocksUsed > RECORD_BLOCKS_PER_FILE) return false;
  if (uint64_t(h.recordsStored) > uint64_t(r) * RECORD_BLOCKS_PER_FILE) return false;
  // Multiplied in 64 bits, since a large column count from the file could wrap a 32-bit product
  // and pass the size test.
  const uint64_t defsEnd = RECORD_FILE_HEADER_SIZE + uint64_t(h.columnCount) * RECORD_COLUMN_DEF_SIZE;
  if (defsEnd > fileSize) return false;
  if (h.blocksUsed == 0) return h.recordsStored == 0;
  uint64_t expected = Block0Position(h.columnCount, r);
  uint64_t records = 0;
  for (uint32_t k = 0; k < h.blocksUsed; ++k) {
    const _SRecordBlockEntry& e = h.blocks[k];
    if (e.position != expected || e.records > r) return false;
    // Only the last block in use may be partly filled.
    if (k + 1 < h.blocksUsed && e.records != r) return false;
    if (e.position + e.bytes > fileSize) return false;
    records += e.records;
    // The next block's index lies between this data and the next data. If r were 10, a block at
    // 5000 with 300 bytes would put the next at 5000 + 300 + 80 = 5380.
    expected = e.position + e.bytes + uint64_t(r) * RECORD_ID_POS_SIZE;
  }
  return records == h.recordsStored;
}

void EncodeColumnDefs(const _SRecordDataDef* defs, uint32_t count, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i, out += RECORD_COLUMN_DEF_SIZE) {
    std::memcpy(out, defs[i].name, RECORD_COLUMN_NAME_SIZE);
    WriteLE16(out + 64, defs[i].flags);
    WriteLE16(out + 66, defs[i].type);
  }
}

void DecodeColumnDefs(const uint8_t* in, uint32_t count, _SRecordDataDef* defs) {
  for (uint32_t i = 0; i < count; ++i, in += RECORD_COLUMN_DEF_SIZE) {
    std::memcpy(defs[i].name, in, RECORD_COLUMN_NAME_SIZE);
    // The stored name may fill its whole field, so the last byte is overwritten to make it a
    // proper C string.
    defs[i].name[RECORD_COLUMN_NAME_SIZE - 1] = '\0';
    defs[i].flags = ReadLE16(in + 64);
    defs[i].type = ReadLE16(in + 66);
  }
}

void EncodeIdIndex(const _SRecordIdPos* index, uint32_t count, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i, out += RECORD_ID_POS_SIZE) {
    WriteLE32(out, index[i].offset);
    WriteLE32(out + 4, index[i].length);
  }
}

void DecodeIdIndex(const uint8_t* in, uint32_t count, _SRecordIdPos* index) {
  for (uint32_t i = 0; i < count; ++i, in += RECORD_ID_POS_SIZE) {
    index[i].offset = ReadLE32(in);
    index[i].length = ReadLE32(in + 4);
  }
}

// Must run before the encoders, which use the row's pointers without testing them and cut string
// and byte lengths to 16 bits. The sum covers the values only, not the record head, and size is
// left alone on failure.
bool ValuesSize(const std::vector<CAppRecordColumn*>& row, const _SRecordDataDef* defs, uint32_t count,
                uint64_t& size) {
  if (row.size() != count) return false;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const CAppRecordColumn* c = row[i];
    if (!c) return false;
    const uint32_t type = c->GetType();
    if (type != defs[i].type) return false;
    switch (type) {
      case APP_RECORD_DATA_STRING: {
        const uint32_t len = c->getLen();  // text length + 1, 0 without a text
        if (len > 0xFFFF) return false;
        // A two-byte length comes first and the terminator is stored too: abc has length 4 and
        // takes 6 bytes.
        total += 2 + len;
        break;
      }
      case APP_RECORD_DATA_BYTES:
        if (c->getLen() > 0xFFFF || (c->getLen() && !c->GetData())) return false;
        total += 2 + c->getLen();
        break;
      case APP_RECORD_DATA_BLOB:
        if (c->getLen() && !c->GetData()) return false;
        // Blobs carry a four-byte length, and the sum is widened so that several large ones cannot
        // wrap it.
        total += 4 + uint64_t(c->getLen());
        break;
      case APP_RECORD_DATA_IPV6:
        if (!c->GetData()) return false;
        // The size is fixed at 16, so no length is stored.
        total += 16;
        break;
      default:
        if (!IsRecordDataType(type)) return false;
        total += c->getLen();
        break;
    }
  }
  size = total;
  return true;
}

void EncodeRecordHead(uint64_t number, const std::vector<CAppRecordColumn*>& row, uint8_t* out) {
  const uint32_t count = uint32_t(row.size());
  WriteLE64(out, number);
  uint8_t* bitmap = out + 8;
  // Bits are only ever set below, so the bitmap must start at zero for absent columns to read as
  // absent.
  std::memset(bitmap, 0, BitmapSize(count));
  for (uint32_t i = 0; i < count; ++i)
    if (row[i]->IsPresent()) presence::Set(bitmap, i);
}

// Writes a value for absent columns too, so the layout follows from the types and lengths alone.
// Returns false as soon as the span is too short, with the earlier values already written.
bool EncodeValues(const std::vector<CAppRecordColumn*>& row, std::span<uint8_t> out) {
  byteorder::SpanWriter w(out);
  for (const CAppRecordColumn* c : row) {
    const _unRecordColumnValue& v = c->GetValue();
    bool ok = true;
    switch (c->GetType()) {
      case APP_RECORD_DATA_CHAR:
        ok = w.U8(uint8_t(v.chr));
        break;
      case APP_RECORD_DATA_INT16:
      case APP_RECORD_DATA_UINT16:
        ok = w.U16(v.u16);
        break;
      case APP_RECORD_DATA_INT32:
      case APP_RECORD_DATA_UINT32:
      case APP_RECORD_DATA_IPV4:
        ok = w.U32(v.u32);
        break;
      case APP_RECORD_DATA_INT64:
      case APP_RECORD_DATA_UINT64:
        ok = w.U64(v.u64);
        break;
      case APP_RECORD_DATA_DOUBLE:
        // A double is stored as its 64-bit pattern, so decoding restores it without rounding.
        ok = w.U64(std::bit_cast<uint64_t>(v.dbl));
        break;
      case APP_RECORD_DATA_TIMESTAMP:
      case APP_RECORD_DATA_DURATION:
        // Microseconds come before seconds, and DecodeRecord reads them in that order.
        ok = w.U32(v.time.usec) && w.U32(v.time.sec);
        break;
      case APP_RECORD_DATA_STRING:
        ok = w.U16(uint16_t(c->getLen())) && w.Bytes(c->GetText(), c->getLen());
        break;
      case APP_RECORD_DATA_BYTES:
        ok = w.U16(uint16_t(c->getLen())) && w.Bytes(c->GetData(), c->getLen());
        break;
      case APP_RECORD_DATA_IPV6:
        ok = w.Bytes(c->GetData(), 16);
        break;
      case APP_RECORD_DATA_BLOB:
        ok = w.U32(c->getLen()) && w.Bytes(c->GetData(), c->getLen());
        break;
      default:
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// Fills the columns in definition order. A record that ends early or has an unknown type gives -1,
// and the columns handled before that point keep their new contents.
int DecodeRecord(const uint8_t* record, size_t length, const _SRecordDataDef* defs, uint32_t count,
                 CAppRecordColumn* const* columns) {
  byteorder::ByteCursor cur({record, length});
  // Steps over the record number and the presence bitmap; neither is consulted here.
  if (!cur.Skip(RecordHeadSize(count))) return -1;
  _unRecordColumnData value{};
  for (uint32_t i = 0; i < count; ++i) {
    CAppRecordColumn* c = columns[i];
    const uint32_t type = defs[i].type;
    c->SetPresent(true);
    // The union is reused for each column, so clearing all 8 bytes keeps a narrow value from
    // carrying remains of a wider one.
    value.value.u64 = 0;
    switch (type) {
      case APP_RECORD_DATA_CHAR: {
        uint8_t v;
        if (!cur.U8(v)) return -1;
        value.value.chr = char(v);
        break;
      }
      case APP_RECORD_DATA_INT16:
      case APP_RECORD_DATA_UINT16:
        if (!cur.U16(value.value.u16)) return -1;
        break;
      case APP_RECORD_DATA_INT32:
      case APP_RECORD_DATA_UINT32:
      case APP_RECORD_DATA_IPV4:
        if (!cur.U32(value.value.u32)) return -1;
        break;
      case APP_RECORD_DATA_INT64:
      case APP_RECORD_DATA_UINT64:
      case APP_RECORD_DATA_DOUBLE:
        if (!cur.U64(value.value.u64)) return -1;
        break;
      case APP_RECORD_DATA_TIMESTAMP:
      case APP_RECORD_DATA_DURATION:
        if (!cur.U32(value.value.time.usec) || !cur.U32(value.value.time.sec)) return -1;
        break;
      case APP_RECORD_DATA_STRING: {
        uint16_t len;
        const uint8_t* text;
        if (!cur.U16(len) || !cur.Bytes(len, text)) return -1;
        // BorrowText gets no length, so the terminator must lie inside the stored bytes; without
        // this test a damaged record could make the text run on past its end.
        if (len && text[len - 1] != '\0') return -1;
        // Length 0 means no text and gives a null pointer, while an empty string is stored with
        // length 1. The pointer leads into the record itself, as no copy is made here.
        c->BorrowText(len ? reinterpret_cast<const char*>(text) : nullptr);
        continue;
      }
      case APP_RECORD_DATA_BYTES: {
        uint16_t len;
        const uint8_t* bytes;
        if (!cur.U16(len) || !cur.Bytes(len, bytes)) return -1;
        c->BorrowData(APP_RECORD_DATA_BYTES, bytes, len);
        continue;
      }
      case APP_RECORD_DATA_IPV6: {
        const uint8_t* bytes;
        if (!cur.Bytes(16, bytes)) return -1;
        c->BorrowData(APP_RECORD_DATA_IPV6, bytes, 16);
        continue;
      }
      case APP_RECORD_DATA_BLOB: {
        uint32_t len;
        const uint8_t* bytes;
        if (!cur.U32(len) || !cur.Bytes(len, bytes)) return -1;
        c->BorrowData(APP_RECORD_DATA_BLOB, bytes, len);
        continue;
      }
      default:
        return -1;
    }
    // Only fixed-size numeric types arrive here; the pointer types have already gone on to the
    // next column.
    c->copyData(_eAppRecordDataType(type), value);
  }
  return 0;
}

}  // namespace recordcodec
