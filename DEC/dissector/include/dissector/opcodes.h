#pragma once

#include <cstdint>

/// Opcodes of the decoding virtual machine (the opcode byte of _SInstruction), one for each row of
/// dissector/opcodes.def, which says what each does. Codes 55, 56 and every code above OP_LAST are
/// not supported by the machine.
enum _EOpCode : uint8_t {
#define OPCODE(name, code, group, a, b, c, pops, pushes, flow) OP_##name = code,
#include "dissector/opcodes.def"
  OP_LAST = OP_JUMP_BYTES_EQ,
};

/// What an operand of an instruction names.
enum class _EOpOperand : uint8_t {
  None,       ///< not used
  Ie,         ///< an IE id that is read
  IeDecoded,  ///< an IE id that receives a decoded value: never a constant
  IeNumber,   ///< an IE id that receives a number (a constant gets its value back after the run)
  Reg,        ///< a register number
  Count,      ///< a plain number: a unit or a factor of a bit count
  Target,     ///< the index of the instruction a jump goes to
};

/// Where execution goes on after an instruction.
enum class _EOpFlow : uint8_t {
  Next,    ///< the next instruction
  Stop,    ///< nowhere: the run ends
  Branch,  ///< operand c or the next instruction
  Goto,    ///< operand c
};

/// The facts of one opcode the machine executes.
struct _SOpcodeFacts {
  uint8_t code;
  const char* name;  ///< without "OP_"
  _EOpOperand a;
  _EOpOperand b;
  _EOpOperand c;
  uint8_t pops;    ///< work-stack entries taken
  uint8_t pushes;  ///< work-stack entries left in their place
  _EOpFlow flow;
};

/// Every opcode the machine executes, in the order of their codes.
inline constexpr _SOpcodeFacts kOpcodeFacts[] = {
#define OPCODE(name, code, group, a, b, c, pops, pushes, flow) \
  {code, #name, _EOpOperand::a, _EOpOperand::b, _EOpOperand::c, pops, pushes, _EOpFlow::flow},
#include "dissector/opcodes.def"
};

/// The facts of an opcode; NULL when the machine does not execute it.
constexpr const _SOpcodeFacts* FindOpcodeFacts(uint8_t code) {
  for (const _SOpcodeFacts& f : kOpcodeFacts)
    if (f.code == code) return &f;
  return nullptr;
}

namespace opcode_facts_detail {

// Codes ascend, and an instruction jumps exactly when its c names a target.
constexpr bool Consistent() {
  int last = -1;
  for (const _SOpcodeFacts& f : kOpcodeFacts) {
    if (int(f.code) <= last) return false;
    last = f.code;
    const bool jumps = f.flow == _EOpFlow::Branch || f.flow == _EOpFlow::Goto;
    if ((f.c == _EOpOperand::Target) != jumps || f.a == _EOpOperand::Target || f.b == _EOpOperand::Target)
      return false;
  }
  return true;
}
static_assert(Consistent());

}  // namespace opcode_facts_detail
