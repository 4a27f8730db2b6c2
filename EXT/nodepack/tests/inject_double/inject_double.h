#pragma once

#include <atomic>
#include <cstdint>

/// What the injecting reassembly double saw; read through its export "InjectDoubleStatsOf".
struct InjectDoubleStats {
  std::atomic<int> registrations{0};  ///< Reserved13 calls made (one per new chain head)
  std::atomic<int> injected{0};       ///< datagrams handed to the head
  std::atomic<int> ticks{0};          ///< tickCallback calls
  std::atomic<int32_t> lastTick{0};   ///< seconds of the last tick
  std::atomic<bool> inDecode{false};  ///< true while the double's Decode runs
};

using InjectDoubleStatsFn = InjectDoubleStats* (*)();
