#pragma once

#include <cstddef>
#include <cstdint>

/// What a record series holds; it also decides the folder of its files below the session folder.
enum _eAppRecordFileType : uint32_t {
  APP_RECORD_FILE_PLAIN = 0,         ///< no table of its own: files named like trace files
  APP_RECORD_FILE_CALL_TABLE = 1,    ///< call table, files in "<session>/CT/"
  APP_RECORD_FILE_TRACE_FRAMES = 2,  ///< session trace frames, files in the session folder
  APP_RECORD_FILE_TRACE_STACKS = 3,  ///< session trace stacks, files in the session folder
  APP_RECORD_FILE_KPI_TABLE = 4,     ///< KPI table, files in "<session>/KPI/"
};

/// The fifteen column types of a record series; the comment says how a record stores the value.
enum _eAppRecordDataType : uint32_t {
  APP_RECORD_DATA_NONE = 0,       ///< no type (a column that was never given a value)
  APP_RECORD_DATA_CHAR = 1,       ///< 1 byte
  APP_RECORD_DATA_INT16 = 2,      ///< 2 bytes
  APP_RECORD_DATA_UINT16 = 3,     ///< 2 bytes
  APP_RECORD_DATA_INT32 = 4,      ///< 4 bytes
  APP_RECORD_DATA_UINT32 = 5,     ///< 4 bytes
  APP_RECORD_DATA_INT64 = 6,      ///< 8 bytes, signed
  APP_RECORD_DATA_UINT64 = 7,     ///< 8 bytes, unsigned
  APP_RECORD_DATA_TIMESTAMP = 8,  ///< u32 microseconds, then u32 seconds since 1970
  APP_RECORD_DATA_DOUBLE = 9,     ///< 8 bytes
  APP_RECORD_DATA_STRING = 10,    ///< u16 length (text length + 1, or 0 for no text), then the text and a NUL
  APP_RECORD_DATA_BYTES = 11,     ///< u16 length, then the bytes
  APP_RECORD_DATA_IPV4 = 12,      ///< u32 whose most significant byte is the first octet
  APP_RECORD_DATA_IPV6 = 13,      ///< 16 bytes
  APP_RECORD_DATA_BLOB = 14,      ///< u32 length, then the bytes
  APP_RECORD_DATA_DURATION = 15,  ///< u32 microseconds, then u32 whole seconds
};

/// True for the types 1-15 that a record can store.
constexpr bool IsRecordDataType(uint32_t type) { return type >= 1 && type <= 15; }

/// Fixed sizes and counts of the record file format.
constexpr uint32_t RECORD_FILE_VERSION = 1;
constexpr uint32_t RECORD_FILE_HEADER_SIZE = 2088;
constexpr uint32_t RECORD_COLUMN_DEF_SIZE = 68;
constexpr uint32_t RECORD_ID_POS_SIZE = 8;
constexpr uint32_t RECORD_BLOCKS_PER_FILE = 128;
constexpr uint32_t RECORDS_PER_BLOCK = 32768;       ///< R of an ordinary series
constexpr uint32_t RECORDS_PER_SMALL_BLOCK = 1024;  ///< R of a series opened as small
constexpr uint32_t RECORD_COLUMN_NAME_SIZE = 64;
/// Access value that makes a writer read-only.
constexpr unsigned RECORD_ACCESS_READ_ONLY = 4096;
/// "No record" for record counts and record numbers (also: "the last record" when reading).
constexpr uint64_t RECORD_NONE = 0xFFFFFFFFFFFFFFFFull;

#pragma pack(push, 1)
/// One column definition as a record file stores it (68 bytes).
struct _SRecordDataDef {
  char name[RECORD_COLUMN_NAME_SIZE];  ///< NUL-terminated, zero-filled
  uint16_t flags;                      ///< the series owner's flags, stored as given
  uint16_t type;                       ///< _eAppRecordDataType
};

/// One entry of a block's record-id index (8 bytes); a slot never written is zero.
struct _SRecordIdPos {
  uint32_t offset;  ///< from the block's first data byte
  uint32_t length;  ///< bytes of the whole record
};

/// One entry of the header's block table (16 bytes); unused blocks are zero.
struct _SRecordBlockEntry {
  uint64_t position;  ///< file position of the block's first data byte
  uint32_t bytes;     ///< bytes of record data in the block
  uint32_t records;   ///< records in the block
};

/// The 2088-byte header at the start of every record file.
struct _SAppRecordFileHeader {
  uint8_t reserved[16];  ///< zero
  uint32_t version;      ///< RECORD_FILE_VERSION
  uint32_t fileType;     ///< _eAppRecordFileType
  uint32_t recordsPerBlock;
  uint32_t blocksUsed;     ///< current block index + 1
  uint32_t recordsStored;  ///< records in this file
  _SRecordBlockEntry blocks[RECORD_BLOCKS_PER_FILE];
  uint32_t columnCount;
};
#pragma pack(pop)

static_assert(sizeof(_SRecordDataDef) == RECORD_COLUMN_DEF_SIZE);
static_assert(offsetof(_SRecordDataDef, flags) == 64);
static_assert(offsetof(_SRecordDataDef, type) == 66);
static_assert(sizeof(_SRecordIdPos) == RECORD_ID_POS_SIZE);
static_assert(offsetof(_SRecordIdPos, length) == 4);
static_assert(sizeof(_SRecordBlockEntry) == 16);
static_assert(offsetof(_SRecordBlockEntry, bytes) == 8);
static_assert(offsetof(_SRecordBlockEntry, records) == 12);
static_assert(sizeof(_SAppRecordFileHeader) == RECORD_FILE_HEADER_SIZE);
static_assert(offsetof(_SAppRecordFileHeader, version) == 16);
static_assert(offsetof(_SAppRecordFileHeader, fileType) == 20);
static_assert(offsetof(_SAppRecordFileHeader, recordsPerBlock) == 24);
static_assert(offsetof(_SAppRecordFileHeader, blocksUsed) == 28);
static_assert(offsetof(_SAppRecordFileHeader, recordsStored) == 32);
static_assert(offsetof(_SAppRecordFileHeader, blocks) == 36);
static_assert(offsetof(_SAppRecordFileHeader, columnCount) == 2084);
