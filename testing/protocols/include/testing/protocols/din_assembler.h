#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dissector/dinfile.h"
#include "dissector/opcodes.h"

namespace testing_support {

/// A constant of a decoder program in plain values.
struct DinConstant {
  uint32_t type = DIN_VARIANT_NUMBER;
  uint32_t value = 0;  ///< the number (the text's length is taken from text)
  std::string text;    ///< the bytes of a text constant
};

/// A decoder program under construction, written through CDinFile::WriteFile. The header's four
/// counts are taken from the tables when the program is handed over.
struct DinBuilder {
  _DIN_FILE_HDR_Struct header{};       ///< formatWord 1 and everything else zero unless set
  std::vector<DinConstant> constants;  ///< constant i is IE id i
  std::vector<uint32_t> variables;     ///< the type of each variable
  std::vector<_SInstruction> instructions;

  DinBuilder();
  DinBuilder(DinBuilder&&) noexcept;
  DinBuilder& operator=(DinBuilder&&) noexcept;
  ~DinBuilder();

  /// Appends an instruction; its index is the size of instructions before the call.
  DinBuilder& Add(uint8_t opcode, uint16_t a = 0, uint16_t b = 0, uint32_t c = 0);

  /// The program as the compiler hands it over (counts set from the tables); valid until the
  /// builder changes or is destroyed.
  _DinInputInfo* Input();
  /// Writes the file; false when CDinFile::WriteFile fails.
  bool Write(const std::filesystem::path& path);

 private:
  struct Built;
  std::unique_ptr<Built> built_;
};

/// Assembles a decoder program from text. Throws std::invalid_argument("line N: what") on an
/// error. The syntax, one statement per line:
///
///   ; comment            A ';' or '#' starts a comment that runs to the end of the line.
///   .format 1            Header: format word (default 1).
///   .organization "txt"  Header: organisation (at most 32 bytes).
///   .description "txt"   Header: description (at most 256 bytes).
///   .declaration "txt"   Header: declaration text (at most 15 bytes).
///   .declbytes 1 0x2 ..  Header: declaration bytes (at most 16).
///   .lsb 1               Header: the least-significant-bit-first flag.
///   .ieids 40            Header: the IE id count (default 0).
///   .const 5             A number constant (type 1); constants take IE ids 0, 1, 2, ... in order.
///   .const "GET "        A text constant (type 3). Escapes: \" \\ \r \n \t \0 \xHH.
///   .const2 7            A number constant of type 2.
///   .var number          A variable of type 1 (also: .var text for type 3, or .var <type number>).
///   name:                A label: the index of the next instruction.
///   7: READ_MSB 5 1 8    An instruction. An optional leading "N:" must equal its index.
///
/// An instruction is a mnemonic and up to three operands a, b, c in that order (missing ones are
/// 0), or named as a=, b=, c= in any order. Numbers are decimal or 0x hexadecimal; "@name" is the
/// index of a label (also before the label's line). The mnemonics are the opcode names of
/// dissector/opcodes.def (case does not matter, the prefix "OP_" is allowed). Any opcode, also one
/// the machine does not execute (55, 56, above 96), is written "OPCODE_<n>".
///
///   .ieids 8
///   .const 0
///   .const 1
///   LAYER_BEGIN
///   COMP_BEGIN 4
///   IE_BEGIN 5
///   READ_MSB 5 1 8      ; IE 5 = 1 x 8 bits, most significant first
///   COMP_END_MSB 4
///   LAYER_END_MSB
///   END
DinBuilder AssembleDin(std::string_view source);

/// The program as assembler text: header directives that differ from their defaults, the
/// constants, the variables and one "N: MNEMONIC a b c" line per instruction. Assembling the
/// listing gives the same program again (for constants of types 1 to 3 and zero reserved bytes).
std::string DisassembleDin(const _DinInputInfo& program);

/// Only the instruction lines of DisassembleDin, for listing comparisons.
std::string ListInstructions(const _SInstruction* instructions, uint32_t count);

/// The opcode of a mnemonic (with or without "OP_", any case, or "OPCODE_<n>"); nullopt when unknown.
std::optional<uint8_t> OpcodeOfMnemonic(std::string_view mnemonic);
/// The mnemonic of an opcode ("OPCODE_<n>" for codes without a name).
std::string MnemonicOfOpcode(uint8_t opcode);

}  // namespace testing_support
