#pragma once

// A one-protocol machine fixture for tests: a program with the usual predefined constants, a
// decode result laid out for it, a context over a frame, and a machine.

#include <cstdint>
#include <string>
#include <vector>

#include "dissector/cpu.h"
#include "dissector/decctxt.h"
#include "dissector/decres.h"
#include "dissector/dinfile.h"
#include "dissector/opcodes.h"

namespace vmtest {

/// IE ids of the predefined constants every test program has: 0 holds 0, 1 holds 1, 2 holds 8,
/// 3 is the bits-left value, 4 is the text "\r\n" and 5 the text " \t" (a skip set).
enum : uint16_t { kZero = 0, kOne = 1, kEight = 2, kBitsLeft = 3, kCrLf = 4, kBlanks = 5, kFirstIe = 6 };

/// A program in memory as a program file would give it.
class Program {
 public:
  explicit Program(std::vector<_SInstruction> code, uint32_t ieCount = 64, uint32_t varCount = 0)
      : code_(std::move(code)), texts_{"\r\n", " \t"} {
    consts_ = {{DIN_VARIANT_NUMBER, 0, nullptr}, {DIN_VARIANT_NUMBER, 1, nullptr},
               {DIN_VARIANT_NUMBER, 8, nullptr}, {DIN_VARIANT_NUMBER, 0, nullptr},
               {DIN_VARIANT_TEXT, 2, texts_[0].data()}, {DIN_VARIANT_TEXT, 2, texts_[1].data()}};
    vars_.assign(varCount, _SVariant{DIN_VARIANT_NUMBER, 0, nullptr});
    header_.constCount = uint32_t(consts_.size());
    header_.varCount = varCount;
    header_.ieIdCount = ieCount;
    header_.instructionCount = uint32_t(code_.size());
    info_ = {&header_, code_.data(), consts_.data(), vars_.empty() ? nullptr : vars_.data()};
  }
  Program(const Program&) = delete;

  _DinInputInfo* Info() { return &info_; }
  _DIN_FILE_HDR_Struct& Header() { return header_; }
  const std::vector<_SVariant>& Constants() const { return consts_; }

 private:
  std::vector<_SInstruction> code_;
  std::vector<std::string> texts_;
  std::vector<_SVariant> consts_;
  std::vector<_SVariant> vars_;
  _DIN_FILE_HDR_Struct header_{};
  _DinInputInfo info_{};
};

/// One machine, one result laid out for one or more protocols of the program's shape, one context.
class Machine {
 public:
  explicit Machine(Program& program, uint32_t protocols = 1, int arenaBytes = 65536)
      : program_(CDinProgram::Create(program.Info())) {
    std::vector<_SDecResProtocolShape> shapes(
        protocols, _SDecResProtocolShape{program.Info()->header->ieIdCount, program.Constants().data(),
                                         uint32_t(program.Constants().size())});
    res_ = CDecRes::CreateInstanceForShapes(shapes.data(), protocols, arenaBytes);
    cpu_ = CPU::CreateInstance(65536);
    ctxt_.decRes = res_;
    ctxt_.cpu = cpu_;
    ctxt_.arenaRoot = res_ ? res_->GetRoot() : nullptr;
  }
  ~Machine() {
    if (program_) program_->Delete();
    CDecRes::DeleteInstance(res_);
    delete cpu_;
  }
  Machine(const Machine&) = delete;

  bool Ok() const { return program_ && res_ && cpu_; }

  /// Resets the result and runs the program over `frame` with the whole frame as the window.
  int Decode(const std::vector<uint8_t>& frame, uint32_t protocolId = 0) {
    frame_ = frame;
    res_->Reset(&ctxt_);
    ctxt_.frameBytes = frame_.empty() ? nullptr : frame_.data();
    ctxt_.frameLength = uint32_t(frame_.size());
    ctxt_.startBit = ctxt_.bitPos = 0;
    ctxt_.bitLength = uint32_t(frame_.size() * 8);
    ctxt_.payload = {};
    return RunAgain(protocolId);
  }
  /// Runs the program again within the same decode (a further run of a protocol in one frame).
  int RunAgain(uint32_t protocolId = 0) {
    ctxt_.protocolId = protocolId;
    return cpu_->Run(&ctxt_, program_);
  }

  CDecRes* Res() { return res_; }
  CDecCtxt& Ctxt() { return ctxt_; }
  CPU* Cpu() { return cpu_; }
  const CDinProgram* Prog() { return program_; }

  /// The first value of IE `ie` of protocol 0, or NULL.
  const _SIE_Value* Value(uint32_t ie, uint32_t protocolId = 0) {
    _SIE_Value* v = nullptr;
    res_->GetIeValue(protocolId, ie, v);
    return v;
  }
  /// The values of IE `ie` in the first instance, in chain order.
  std::vector<_SIE_Value*> Chain(uint32_t ie, uint32_t protocolId = 0) {
    std::vector<_SIE_Value*> out;
    _SIE_Value* v = nullptr;
    if (res_->GetIeValue(protocolId, ie, v) != 0) return out;
    do out.push_back(v);
    while (CDecRes::GetNextAnyValue(v) == 0);
    return out;
  }

 private:
  CDinProgram* program_;
  CDecRes* res_ = nullptr;
  CPU* cpu_ = nullptr;
  CDecCtxt ctxt_;
  std::vector<uint8_t> frame_;
};

}  // namespace vmtest
