#pragma once

#include <cstdint>

// Handlers of the machine: what CDinProgram::Op::handler names. Opcodes of one group share a
// handler, which tells its members apart by the opcode. The order is that of the machine's
// dispatch table (cpu.cpp).
namespace cpu_handler {

enum : uint8_t {
  kStop,            // 0, 2
  kNop,             // 1
  kLayerBegin,      // 3
  kLayerEnd,        // 4, 5
  kBegin,           // 6, 7, 8
  kDelim,           // 9, 10
  kPeek32,          // 11
  kRead,            // 12, 13, 91, 92
  kName,            // 14
  kCompEnd,         // 15, 16
  kJumpTrue,        // 17
  kJump,            // 18
  kIeFromReg,       // 19
  kRegFromIe,       // 20
  kMarkPayload,     // 21
  kCopyPush,        // 22
  kTwoIe,           // 23 to 38
  kIeNeg,           // 39
  kBytesEq,         // 40
  kRegIe,           // 41 to 48
  kIeReg,           // 49 to 54
  kTopReg,          // 57 to 64
  kRegBitsLeft,     // 65
  kRegInc,          // 66
  kRegDec,          // 67
  kPushPair,        // 68
  kPushIe,          // 69
  kPop,             // 70
  kPopReg,          // 71
  kPopIe,           // 72
  kStack,           // 73 to 88
  kNeg,             // 89
  kIe3BitsLeft,     // 90
  kAlign,           // 93
  kLoopWithin,      // 94
  kJumpIeEq,        // 95
  kJumpBytesEq,     // 96
  kUnsupported,     // 55, 56, above 96
  kBeginReadFixed,  // 6 followed by 12 or 13 of the same IE with a constant size: c is the bit count
  kBeginRead,       // 6 followed by 12 or 13 of the same IE: b and c are the read's
  kBeginReadBits,   // as kBeginReadFixed with a bit count of 1 to 32: a number read in one step
  kCmpJump,         // 31 to 38 followed by 17: c is the jump's target
  kCmpJumpElse,     // as kCmpJump, and then 18: the jump's target is the one of the instruction after
  kLoopWithinElse,  // 94 followed by 18
  kIeRegJump,       // 49 to 54 followed by 17: c is the jump's target
  kRegIncJump,      // 66 followed by 18
  kCopyPop,         // 22 followed by 70: a copy whose pushed value is dropped at once
  kCount
};

/// The handler of an opcode on its own.
inline uint8_t Of(uint8_t opcode) {
  static constexpr uint8_t kTable[97] = {
      kStop,        kNop,      kStop,        kLayerBegin, kLayerEnd, kLayerEnd,   kBegin,
      kBegin,       kBegin,    kDelim,       kDelim,      kPeek32,   kRead,       kRead,
      kName,        kCompEnd,  kCompEnd,     kJumpTrue,   kJump,     kIeFromReg,  kRegFromIe,
      kMarkPayload, kCopyPush, kTwoIe,       kTwoIe,      kTwoIe,    kTwoIe,      kTwoIe,
      kTwoIe,       kTwoIe,    kTwoIe,       kTwoIe,      kTwoIe,    kTwoIe,      kTwoIe,
      kTwoIe,       kTwoIe,    kTwoIe,       kTwoIe,      kIeNeg,    kBytesEq,    kRegIe,
      kRegIe,       kRegIe,    kRegIe,       kRegIe,      kRegIe,    kRegIe,      kRegIe,
      kIeReg,       kIeReg,    kIeReg,       kIeReg,      kIeReg,    kIeReg,      kUnsupported,
      kUnsupported, kTopReg,   kTopReg,      kTopReg,     kTopReg,   kTopReg,     kTopReg,
      kTopReg,      kTopReg,   kRegBitsLeft, kRegInc,     kRegDec,   kPushPair,   kPushIe,
      kPop,         kPopReg,   kPopIe,       kStack,      kStack,    kStack,      kStack,
      kStack,       kStack,    kStack,       kStack,      kStack,    kStack,      kStack,
      kStack,       kStack,    kStack,       kStack,      kStack,    kNeg,        kIe3BitsLeft,
      kRead,        kRead,     kAlign,       kLoopWithin, kJumpIeEq, kJumpBytesEq};
  static_assert(sizeof(kTable) == 97);
  return opcode < 97 ? kTable[opcode] : uint8_t(kUnsupported);
}

}  // namespace cpu_handler
