#pragma once

// An installation tree with the default Ethernet/IP/UDP/TCP stack and a small "Demo.stk" stack
// (Lead -> Body or Bare) whose catalogues use the display types the formatter knows, a frame
// source held in memory, and frame builders.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "dissector/dirmanager.h"
#include "dissector/protocolmanager.h"
#include "dissector/stkmanager.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/trcfile.h"
#include "testing/fake_session.h"
#include "testing/temp_dir.h"

namespace view_fixture {

/// IE ids of the Demo protocols.
namespace demo {
constexpr uint32_t kLead = 0, kBody = 1, kBare = 2;  ///< protocol ids in "Demo.stk"
constexpr uint16_t kLeadType = 5, kLeadTag = 6, kLeadPayload = 7;
constexpr uint16_t kBodyRoot = 4, kCode = 5, kName = 6, kAddr = 7, kItem = 8, kItemA = 9, kItemB = 10,
                   kFlags = 11, kSpan = 12, kPad = 13, kTail = 14;
}  // namespace demo

/// The tree below a temporary folder with directory manager, protocol catalogue and stack
/// catalogue over it.
class ViewTree {
 public:
  ViewTree();
  ~ViewTree();
  CStkManager* Stacks();
  /// The cached stack of that name; NULL when it does not load.
  CStk* Stack(const char* name);
  const std::filesystem::path& Root() const { return dir_.path(); }

 private:
  struct Dirs;
  struct Protocols;
  struct StackCatalogue;
  testing_support::TempDir dir_;
  std::unique_ptr<Dirs> dirs_;
  std::unique_ptr<Protocols> protocols_;
  std::unique_ptr<StackCatalogue> stacks_;
};

/// Frames by number in memory, read into one buffer that every read reuses, as the session
/// trace hands out frames.
class MemorySource : public CTrcFileReaderInterface {
 public:
  virtual ~MemorySource() = default;
  std::map<uint64_t, std::vector<uint8_t>> frames;

  int GetFirstFrame(_SFrame** frame) override { return GetFrame(0, frame); }
  int GetNextFrame(_SFrame** frame) override;
  int GetFrame(uint64_t n, _SFrame** frame) override;
  int GetLastFrame(_SFrame** frame) override {
    *frame = nullptr;
    return -1;
  }
  uint64_t GetTotalFrameNumber() override { return frames.size(); }
  /// Adds a frame (header and bytes) under its own frame number.
  void Add(const std::vector<uint8_t>& frame);

 private:
  std::vector<uint8_t> buffer_;
};

/// A frame header and bytes with the given stack index, number and capture time.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& bytes, uint16_t stackIndex, uint64_t frameNo,
                           uint32_t seconds = 0, uint32_t microseconds = 0);

/// The bytes of a Demo frame Lead -> Body: message type 1, tag 0xABCD, then the Body with code
/// `code`, the name "www" + pointer to "example.com" inside the Body, address 192.168.0.1, two
/// items (7, 33) and (8, 44), flags/span/pad bytes B5 5A 3C and the tail holding
/// "\x07example\x03com\x00". `name` replaces the name's bytes when given.
std::vector<uint8_t> DemoBytes(uint8_t code = 2, const std::vector<uint8_t>* name = nullptr);
/// Offset of the Body's name in DemoBytes (the Body starts at byte 4).
constexpr uint32_t kDemoNameOffset = 5;
constexpr uint32_t kDemoBodyOffset = 4;

/// A session with the stacks "Demo.stk" (index 0) and "Ethernet_IP.stk" (index 1) of tree.
struct DemoSession : testing_support::FakeSession {
  explicit DemoSession(ViewTree& tree);
};

/// A builder with the session's arena sizes over a memory source, decoding with the Demo session.
struct BuilderTest : ::testing::Test {
  ViewTree tree;
  DemoSession session{tree};
  MemorySource source;
  CDecViewBuilder* builder = nullptr;

  void SetUp() override {
    builder = CDecViewBuilder::CreateInstance(&session, &source, CDecViewBuilder::kSessionTreeNodes,
                                              CDecViewBuilder::kSessionTreeTextBytes,
                                              CDecViewBuilder::kSessionRowBytes, tree.Stacks());
    ASSERT_NE(builder, nullptr);
  }
  void TearDown() override {
    if (builder != nullptr) builder->DeleteInstance();
  }
  /// The cells of the row of frame n as texts; empty when there is no row.
  std::vector<std::string> Cells(uint64_t n) {
    _SMoColumnInfo* row = nullptr;
    std::vector<std::string> cells;
    if (builder->GetMoViewInfo(n, row) != 0) return cells;
    for (uint32_t i = 0; i < row->cellCount; ++i) cells.emplace_back(row->cells[i]);
    return cells;
  }
};

}  // namespace view_fixture
