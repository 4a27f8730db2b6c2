#pragma once

// A machine fixture for tests: a program assembled from a listing after the usual predefined
// constants, a decode result laid out for it, a context over a frame, and a machine.

#include <cstdint>
#include <string>
#include <vector>

#include "dissector/cpu.h"
#include "dissector/decctxt.h"
#include "dissector/decres.h"
#include "dissector/dinfile.h"
#include "dissector/opcodes.h"
#include "testing/protocols/din_assembler.h"

namespace vmtest {

/// IE ids of the predefined constants every test program has: 0 holds 0, 1 holds 1, 2 holds 8,
/// 3 is the bits-left value, 4 is the text "\r\n" and 5 the text " \t" (a skip set).
enum : uint16_t { kZero = 0, kOne = 1, kEight = 2, kBitsLeft = 3, kCrLf = 4, kBlanks = 5, kFirstIe = 6 };

/// A program assembled from listing text (testing/protocols/din_assembler.h) after the
/// predefined constants; `ieCount` IE ids unless the text sets ".ieids" itself.
class Program {
 public:
  explicit Program(const std::string& listing, uint32_t ieCount = 64)
      : builder_(
            testing_support::AssembleDin(".ieids " + std::to_string(ieCount) + "\n" + kPrelude + listing)) {}
  Program(const Program&) = delete;

  /// The program as the assembler hands it over; valid until the next call.
  _DinInputInfo* Info() { return builder_.Input(); }

 private:
  static constexpr const char* kPrelude =
      ".const 0\n.const 1\n.const 8\n.const 0\n.const \"\\r\\n\"\n.const \" \\t\"\n";
  testing_support::DinBuilder builder_;
};

/// A body wrapped in a layer: begin, the body, MSB end, end of program.
inline std::string Layer(const std::string& body) {
  return "LAYER_BEGIN\n" + body + "\nLAYER_END_MSB\nEND\n";
}

/// One machine, one result laid out for one or more protocols of the program's shape, one context.
class Machine {
 public:
  explicit Machine(Program& program, uint32_t protocols = 1, int arenaBytes = 65536) : program_(nullptr) {
    _DinInputInfo* info = program.Info();
    program_ = CDinProgram::Create(info);
    std::vector<_SDecResProtocolShape> shapes(
        protocols, _SDecResProtocolShape{info->header->ieIdCount, info->constants, info->header->constCount});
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
