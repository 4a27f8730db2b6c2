#pragma once

// A machine fixture for tests: a program assembled from a listing after the usual predefined
// constants, a decode result laid out for it, a context over a frame, and a machine.

#include <cstdint>
#include <string>

#include "dissector/cpu.h"
#include "dissector/decres.h"
#include "dissector/dinfile.h"
#include "testing/protocols/din_assembler.h"
#include "testing/protocols/test_machine.h"

namespace vmtest {

/// IE ids of the predefined constants every test program has: 0 holds 0, 1 holds 1, 2 holds 8,
/// 3 is the bits-left value, 4 is the text "\r\n" and 5 the text " \t" (a skip set).
enum : uint16_t { kZero = 0, kOne = 1, kEight = 2, kBitsLeft = 3, kCrLf = 4, kBlanks = 5, kFirstIe = 6 };

/// A program assembled from listing text (testing/protocols/din_assembler.h) after the
/// predefined constants; `ieCount` IE ids unless the text sets ".ieids" itself.
class Program {
 public:
  /// Without `prelude` the listing declares its constants itself.
  explicit Program(const std::string& listing, uint32_t ieCount = 64, bool prelude = true)
      : builder_(testing_support::AssembleDin(".ieids " + std::to_string(ieCount) + "\n" +
                                              (prelude ? kPrelude : "") + listing)) {}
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
class Machine : public testing_support::TestMachine {
 public:
  explicit Machine(Program& program, uint32_t protocols = 1, int arenaBytes = 65536)
      : TestMachine(program.Info(), protocols, arenaBytes) {}
};

}  // namespace vmtest
