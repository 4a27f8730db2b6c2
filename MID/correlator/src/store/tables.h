#pragma once

#include <cstdint>
#include <vector>

#include "recordstore/recordformat.h"

struct _SCallTraceInstance;

/// Column names of the direction, column-definition and index tables.
inline constexpr char kDestIeColumn[] = "dest_ne_ie_id";
inline constexpr char kDestProtocolColumn[] = "dest_ne_protocol_id";
inline constexpr char kSourceIeColumn[] = "source_ne_ie_id";
inline constexpr char kSourceProtocolColumn[] = "source_ne_protocol_id";
inline constexpr char kColumnNameColumn[] = "column_name";
inline constexpr char kIeIdColumn[] = "ie_id";
inline constexpr char kProtocolIdColumn[] = "protocol_id";
inline constexpr char kIndexCallIdColumn[] = "call_id";

/// The five tables of an instance, in opening order (kCallTableSuffixes).
enum _ECallTable { CALL_TABLE = 0, NE_TABLE, DIR_TABLE, COLUMN_DEF_TABLE, INDEX_TABLE, CALL_TABLE_COUNT };

/// The column definitions of one table of the instance, in ascending byte order of the names:
/// zero-filled, the name cut to 63 bytes; call-table columns have bit 0 of the flags set when
/// visible. Empty for a network-element table without columns.
std::vector<_SRecordDataDef> TableColumnDefs(const _SCallTraceInstance& instance, _ECallTable table);

/// Bytes an instance name may be followed by in its tables' file names: the longest suffix, the
/// eight-digit file number and ".rcd".
constexpr size_t kInstanceNameReserve = sizeof("_FAKE_CALL_ID_INDEX_") - 1 + 8 + 4;
