#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dissector/dinfile.h"

namespace qor2din {

/// A place in the program that jumps may name before it is known; bound once to the index of the
/// next instruction emitted after the binding.
using Label = uint32_t;

/// The instruction list of one program under construction: emission in order, jumps to labels
/// resolved at the end, the work-stack depth of the code emitted so far, and the machine's
/// registers as the generator hands them out.
class DinEmitter {
 public:
  /// Registers of the machine.
  static constexpr uint16_t kRegisterCount = 1024;

  /// Appends an instruction and counts its effect on the work-stack depth.
  void Emit(uint8_t opcode, uint16_t a = 0, uint16_t b = 0, uint32_t c = 0);
  /// Appends a jump (17, 18, 94, 95 or 96) whose operand c becomes the index that target is bound
  /// to.
  void EmitJump(uint8_t opcode, uint16_t a, uint16_t b, Label target);

  /// A new, unbound label.
  Label NewLabel();
  /// Binds label to the index of the next instruction.
  void Bind(Label label);

  /// Index of the next instruction.
  size_t Size() const { return code_.size(); }
  /// Net number of values the code emitted so far leaves on the work stack.
  int Depth() const { return depth_; }

  /// The lowest free register, now in use; false when all are in use.
  bool AllocRegister(uint16_t& reg);
  /// Returns a register from AllocRegister.
  void FreeRegister(uint16_t reg);

  /// Fills every jump's target; false when a jump names a label that was never bound.
  bool Resolve();
  /// The instructions (targets filled after Resolve).
  std::vector<_SInstruction>& Code() { return code_; }

 private:
  static constexpr int64_t kUnbound = -1;
  struct Fixup {
    size_t at;    // index of the jump
    Label label;  // where it goes
  };

  std::vector<_SInstruction> code_;
  std::vector<int64_t> labels_;  // index each label is bound to, or kUnbound
  std::vector<Fixup> fixups_;
  int depth_ = 0;                          // net work-stack values of code_
  std::bitset<kRegisterCount> registers_;  // set: in use
};

}  // namespace qor2din
