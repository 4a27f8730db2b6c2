#pragma once

#include <cstdint>

class CProtocol;
class CStk;

/// What a reassembly test double saw; read through its export "ReasmDoubleStatsOf".
struct ReasmDoubleStats {
  int factoryCalls;      ///< calls of "CreateInstance"
  int created;           ///< objects made
  int released;          ///< objects released
  int initCalls;         ///< calls of Init
  CStk* lastStack;       ///< stack of the last Init
  CProtocol* lastParent; ///< parent protocol of the last Init
};

/// The double's export that hands out its statistics.
using ReasmDoubleStatsFn = ReasmDoubleStats* (*)();
