#pragma once

#include <cstddef>
#include <cstdint>

/// One IE that a decoding application wants from a stack, under the application's own name for
/// it (its unique IE name). The caller makes the record and fills uniqueIeName;
/// CStk::ParseDecAppIeCfgFile fills the rest from the application's IE selection file and the
/// stack.
///
/// IE selection file: an XML document in the configuration directory whose document element (of
/// any name) holds one element "interested_ie" per wanted IE, with the attributes
/// "unique_ie_name" (the application's name), "unique_protocol_name_in_stk" (the "name" of a
/// protocol of the stack) and "ie_name" (the IE's identifier in that protocol's catalogue, for
/// example "IPv4Header.fragment_offset"). Other elements and attributes are ignored; when one
/// unique IE name stands in two entries, the later wins.
struct _DecAppCfgIeInfo {
  char uniqueIeName[64];  ///< the application's name for the IE, NUL-terminated (filled by the caller)
  char protocolName[64];  ///< from "unique_protocol_name_in_stk"
  char ieName[64];        ///< from "ie_name"
  uint32_t protocolId;    ///< resolved: the protocol's id in the stack
  uint32_t ieId;          ///< resolved: the IE's id in the protocol's catalogue; 0xFFFFFFFF when unknown
};

/// The IE id of a record whose identifier the protocol's catalogue does not know.
inline constexpr uint32_t kDecAppCfgUnknownIe = 0xFFFFFFFF;
