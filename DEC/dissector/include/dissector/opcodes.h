#pragma once

#include <cstdint>

/// Opcodes of the decoding virtual machine (the opcode byte of _SInstruction). In the comments,
/// IE x is the current value of IE id x, R[x] is register x, "push"/"pop" act on the work stack
/// and a jump continues at instruction index c. Codes 37, 38, 55, 56 and every code above
/// OP_LAST are not supported by the machine.
enum _EOpCode : uint8_t {
  // Control and structure.
  OP_STOP = 0,           ///< end the run
  OP_NOP = 1,            ///< nothing
  OP_END = 2,            ///< end the run; the last instruction of every program
  OP_LAYER_BEGIN = 3,    ///< begin a protocol instance
  OP_LAYER_END_LSB = 4,  ///< end the protocol instance, LSB form
  OP_LAYER_END_MSB = 5,  ///< end the protocol instance, MSB form
  OP_IE_BEGIN = 6,       ///< begin a terminal value of IE a
  OP_COMP_BEGIN = 7,     ///< begin a composite value of IE a
  OP_IE_BEGIN_SKIP = 8,  ///< skip bytes of the set in IE b, then begin a terminal value of IE a
  OP_DELIM_TAKE = 9,     ///< IE a = bytes up to the delimiter in IE b, consumed
  OP_DELIM_PEEK = 10,    ///< IE a = bytes up to the delimiter in IE b, looked ahead
  OP_PEEK32 = 11,        ///< IE a = the 32-bit word at byte offset IE b, looked ahead
  OP_READ_LSB = 12,      ///< read (IE b x c) bits LSB first into IE a
  OP_READ_MSB = 13,      ///< read (IE b x c) bits MSB first into IE a
  OP_READ_NAME = 14,     ///< read a domain name into IE a
  OP_COMP_END_LSB = 15,  ///< end the composite value of IE a, LSB form
  OP_COMP_END_MSB = 16,  ///< end the composite value of IE a, MSB form
  OP_JUMP_TRUE = 17,     ///< pop; jump to c when the popped value is not 0
  OP_JUMP = 18,          ///< jump to c
  OP_IE_FROM_REG = 19,   ///< IE b = R[a]
  OP_REG_FROM_IE = 20,   ///< R[b] = IE a
  OP_MARK_PAYLOAD = 21,  ///< mark IE a as the payload for the next protocol
  OP_IE_COPY_PUSH = 22,  ///< IE a = IE b; push it
  // Two-IE operations, result pushed (x = IE a, y = IE b).
  OP_IE_ADD = 23,
  OP_IE_SUB = 24,
  OP_IE_MUL = 25,
  OP_IE_DIV = 26,  ///< signed; a zero divisor pushes nothing
  OP_IE_MOD = 27,  ///< signed; a zero divisor pushes nothing
  OP_IE_OR = 28,
  OP_IE_AND = 29,
  OP_IE_XOR = 30,
  OP_IE_EQ = 31,
  OP_IE_NE = 32,
  OP_IE_LT = 33,        ///< signed
  OP_IE_GT = 34,        ///< signed
  OP_IE_LE = 35,        ///< signed
  OP_IE_GE = 36,        ///< signed
  OP_IE_NEG = 39,       ///< push -x
  OP_IE_BYTES_EQ = 40,  ///< push 1 when IE a and IE b hold equal bytes
  // Register operations with an IE (x = IE a, r = R[b]; the result replaces R[b]; unsigned).
  OP_REG_ADD_IE = 41,
  OP_REG_SUB_IE = 42,
  OP_REG_MUL_IE = 43,
  OP_REG_DIV_IE = 44,  ///< a zero r leaves R[b] unchanged
  OP_REG_MOD_IE = 45,  ///< a zero r leaves R[b] unchanged
  OP_REG_OR_IE = 46,
  OP_REG_AND_IE = 47,
  OP_REG_XOR_IE = 48,
  // Comparisons of an IE with a register, result pushed (unsigned).
  OP_IE_REG_EQ = 49,
  OP_IE_REG_NE = 50,
  OP_IE_REG_LT = 51,
  OP_IE_REG_GT = 52,
  OP_IE_REG_LE = 53,
  OP_IE_REG_GE = 54,
  // Top of stack with a register (t = top, r = R[a]; the result replaces the top).
  OP_TOP_REG_EQ = 57,
  OP_TOP_REG_NE = 58,
  OP_TOP_REG_LT = 59,
  OP_TOP_REG_GT = 60,
  OP_TOP_REG_LE = 61,
  OP_TOP_REG_GE = 62,
  OP_TOP_REG_LAND = 63,
  OP_TOP_REG_LOR = 64,
  // Moves between IEs, registers and the stack.
  OP_REG_BITS_LEFT = 65,  ///< R[a] = bits left in the data window
  OP_REG_INC = 66,        ///< R[a] += 1
  OP_REG_DEC = 67,        ///< R[a] -= 1
  OP_PUSH_IE_PAIR = 68,   ///< push IE a, then IE b
  OP_PUSH_IE = 69,        ///< push IE a
  OP_POP = 70,            ///< pop and discard
  OP_POP_REG = 71,        ///< R[a] = pop
  OP_POP_IE = 72,         ///< IE a = pop
  // Stack operations (y = top, x = the entry below; the result replaces x; unsigned).
  OP_ADD = 73,
  OP_SUB = 74,
  OP_MUL = 75,
  OP_DIV = 76,  ///< a zero y only drops y
  OP_MOD = 77,  ///< a zero y only drops y
  OP_OR = 78,
  OP_AND = 79,
  OP_XOR = 80,
  OP_EQ = 81,
  OP_NE = 82,
  OP_LT = 83,
  OP_GT = 84,
  OP_LE = 85,
  OP_GE = 86,
  OP_LAND = 87,
  OP_LOR = 88,
  OP_NEG = 89,            ///< the top becomes its negation
  OP_IE3_BITS_LEFT = 90,  ///< IE 3 = bits left in the data window
  OP_READ_LSB_POP = 91,   ///< read (pop x b) bits LSB first into IE a
  OP_READ_MSB_POP = 92,   ///< read (pop x b) bits MSB first into IE a
  OP_ALIGN = 93,          ///< round the bit position up to a multiple of IE a
  OP_LOOP_WITHIN = 94,    ///< jump to c while R[a] - bits left < R[b]
  OP_JUMP_IE_EQ = 95,     ///< jump to c when IE a equals IE b
  OP_JUMP_BYTES_EQ = 96,  ///< jump to c when IE a and IE b hold equal bytes
  OP_LAST = OP_JUMP_BYTES_EQ,
};
