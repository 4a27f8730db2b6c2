#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dissector/ctifile.h"

namespace dissector_detail {

/// Everything one successful read of a catalogue file produced. Every node and string lives in
/// the arenas until the catalogue is destroyed, so borrowed sub-member arrays, replaced fields and
/// unresolved references never own or leak anything.
struct CtiCatalogue {
  std::vector<std::unique_ptr<_CtiNodeInfo[]>>
      nodeArrays;  // the top-level entries and every sub-member array
  std::vector<std::unique_ptr<char[]>> strings;
  std::vector<_CtiNodeInfo*> index;  // node-count slots, slot = id; NULL where no node has the id
  _CtiNodeInfo* root = nullptr;
  std::unordered_map<std::string_view, _CtiNodeInfo*> names;  // internal unique name -> first node read
  std::vector<_CtiNodeInfo*> messageTypes;                    // names containing "message_type"
};

/// Parses the entries after a checked header block and links them. NULL when an entry or field
/// reaches beyond the bytes, a count cannot fit in them or the entry count is 0.
std::unique_ptr<CtiCatalogue> ParseCtiEntries(std::span<const uint8_t> file,
                                              const _CTI_FILE_HDR_Struct& header);

/// The complete file for info: header block, root id, entries.
std::vector<uint8_t> EncodeCatalogue(const _CtiInputInfo& info);

}  // namespace dissector_detail
