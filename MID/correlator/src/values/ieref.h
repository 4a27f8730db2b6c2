#pragma once

#include <cstddef>
#include <cstdint>

/// An IE of a stack: protocol id, then IE id; CORR_NO_ID twice names no IE.
struct _SIeRef {
  uint32_t protocolId = 0;
  uint32_t ieId = 0;

  bool operator==(const _SIeRef&) const = default;
  /// By protocol id, then IE id, both unsigned.
  bool operator<(const _SIeRef& o) const {
    return protocolId < o.protocolId || (protocolId == o.protocolId && ieId < o.ieId);
  }
};

/// The hash of an IE reference in the engine's IE index: (protocol id << 24) | (IE id << 8), in
/// 32 bits (the shift drops the IE id's top byte).
struct IeRefHash {
  size_t operator()(const _SIeRef& r) const { return uint32_t(r.protocolId << 24 | r.ieId << 8); }
};
