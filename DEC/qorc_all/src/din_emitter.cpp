#include "din_emitter.h"

#include "dissector/opcodes.h"

namespace qor2din {
namespace {

// What an instruction does to the work-stack depth: what it leaves on the stack less what it takes.
int DepthEffect(uint8_t op) {
  const _SOpcodeFacts* f = FindOpcodeFacts(op);
  return f ? int(f->pushes) - int(f->pops) : 0;
}

}  // namespace

void DinEmitter::Emit(uint8_t opcode, uint16_t a, uint16_t b, uint32_t c) {
  code_.push_back(_SInstruction{opcode, a, b, c});
  depth_ += DepthEffect(opcode);
}

void DinEmitter::EmitJump(uint8_t opcode, uint16_t a, uint16_t b, Label target) {
  fixups_.push_back(Fixup{code_.size(), target});
  Emit(opcode, a, b, 0);
}

Label DinEmitter::NewLabel() {
  labels_.push_back(kUnbound);
  return Label(labels_.size() - 1);
}

void DinEmitter::Bind(Label label) { labels_[label] = int64_t(code_.size()); }

bool DinEmitter::AllocRegister(uint16_t& reg) {
  for (uint16_t r = 0; r < kRegisterCount; ++r) {
    if (!registers_.test(r)) {
      registers_.set(r);
      reg = r;
      return true;
    }
  }
  return false;
}

void DinEmitter::FreeRegister(uint16_t reg) {
  if (reg < kRegisterCount) registers_.reset(reg);
}

bool DinEmitter::Resolve() {
  for (const Fixup& f : fixups_) {
    if (f.label >= labels_.size() || labels_[f.label] == kUnbound) return false;
    // A label bound after the last instruction would let the machine run off the program; the
    // generator always ends with OP_END, so every bound label names an instruction.
    if (labels_[f.label] >= int64_t(code_.size())) return false;
    code_[f.at].c = uint32_t(labels_[f.label]);
  }
  return true;
}

}  // namespace qor2din
