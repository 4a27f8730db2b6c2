#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dissector/decctxt.h"

class CDecRes;
class CDinProgram;
class CPU;
struct _DinInputInfo;
struct _SIE_Value;

namespace testing_support {

/// A decoding machine as the tests set one up: a program checked and laid out by the machine, a
/// decode result laid out for one or more protocols of the program's shape, a context over a
/// frame and a machine with the stack decoders' work stack.
class TestMachine {
 public:
  /// program: as the assembler or the program generator hands it over; it must outlive the
  /// machine (the result's constants point into it). protocols: protocols of the program's shape
  /// in the result; arenaBytes: the result's arena. Ok() tells whether all could be made.
  explicit TestMachine(const _DinInputInfo* program, uint32_t protocols = 1, int arenaBytes = 65536);
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  /// The program was accepted and the result and the machine were made.
  bool Ok() const;

  /// Resets the result and runs the program over frame with the whole frame as the window, or its
  /// first windowBytes where fewer; the machine's result bits.
  int Decode(std::vector<uint8_t> frame, uint32_t protocolId = 0, uint32_t windowBytes = UINT32_MAX);
  /// Runs the program again within the same decode (a further run of a protocol in one frame).
  int RunAgain(uint32_t protocolId = 0);

  CDecRes* Res() { return m_res; }
  CDecCtxt& Ctxt() { return m_ctxt; }
  CPU* Cpu() { return m_cpu; }
  const CDinProgram* Prog() { return m_program; }
  /// The bytes of the current decode, which its values point into.
  std::span<const uint8_t> Frame() const { return m_frame; }

  /// The first value of IE ie of the protocol, or NULL.
  const _SIE_Value* Value(uint32_t ie, uint32_t protocolId = 0);
  /// The values of IE ie in the protocol's first instance, in chain order (empty when absent).
  std::vector<_SIE_Value*> Chain(uint32_t ie, uint32_t protocolId = 0);

 private:
  CDinProgram* m_program = nullptr;
  CDecRes* m_res = nullptr;
  CPU* m_cpu = nullptr;
  CDecCtxt m_ctxt;
  std::vector<uint8_t> m_frame;  // the bytes of the current decode
};

}  // namespace testing_support
