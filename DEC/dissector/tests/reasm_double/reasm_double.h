#pragma once

#include <atomic>
#include <cstdint>

class CProtocol;
class CStk;

/// What a reassembly test double saw; read through its export "ReasmDoubleStatsOf". Stacks may be
/// loaded on several threads at once, so every field is atomic.
struct ReasmDoubleStats {
  std::atomic<int> factoryCalls{0};             ///< calls of "CreateInstance"
  std::atomic<int> created{0};                  ///< objects made
  std::atomic<int> released{0};                 ///< objects released
  std::atomic<int> initCalls{0};                ///< calls of Init
  std::atomic<CStk*> lastStack{nullptr};        ///< stack of the last Init
  std::atomic<CProtocol*> lastParent{nullptr};  ///< parent protocol of the last Init
};

/// The double's export that hands out its statistics.
using ReasmDoubleStatsFn = ReasmDoubleStats* (*)();
