// The machine's fused steps against plain execution: every frame of the shared captures, the
// decode fuzz target's seeds and a generated mix, decoded through the shipped and the hand-written
// default stack by a decoder with fusion and one without, give the same whole result.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dissector/stkmanager.h"
#include "shipped_tree.h"
#include "testing/captures.h"
#include "testing/files.h"
#include "testing/frame_record.h"
#include "testing/protocols/default_stack.h"
#include "testing/protocols/fusion_pair.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FrameRecord;
using testing_support::FusionPair;

// The frames every stack is checked with, each as a frame record and where it comes from.
struct Frame {
  std::string from;
  std::vector<uint8_t> record;
};

std::vector<Frame> Frames() {
  std::vector<Frame> frames;
  for (const fs::path& file : testing_support::CaptureFiles(testing_support::CapturesDir())) {
    uint32_t n = 0;
    for (std::vector<uint8_t>& record : testing_support::ReadEthernetFrames(file))
      frames.push_back({file.filename().string() + " #" + std::to_string(n++), std::move(record)});
  }
  // The fuzz target's seeds, from the root and from every protocol id, as the target takes them.
  for (const fs::directory_entry& e : fs::directory_iterator(DECODE_SEEDS_DIR)) {
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(e.path());
    for (uint16_t first = 0; first <= 5; ++first) {
      testing_support::FrameFields fields;
      fields.firstProtocolId = first;
      frames.push_back(
          {e.path().filename().string() + " from " + std::to_string(first), FrameRecord(bytes, fields)});
    }
  }
  // Generated packets of every shape the builder makes, cut at every few bytes.
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i) {
    testing_support::PacketSpec spec;
    spec.seed = uint8_t(i);
    spec.ipProtocol = i % 2 == 0 ? 17 : 6;
    spec.dstPort = i % 3 == 0 ? 53 : uint16_t(1 + rng() % 2000);
    spec.payloadBytes = rng() % 300;
    if (i % 4 == 1) spec.tcpOptions = {1, 1, 8, 10, 0, 0, 0, 1, 0, 0, 0, 2};
    std::vector<uint8_t> packet = testing_support::BuildPacket(spec);
    if (i % 5 == 4) packet.resize(rng() % packet.size());
    frames.push_back({"generated #" + std::to_string(i), FrameRecord(packet)});
  }
  return frames;
}

void ExpectSameDecodes(FusionPair& pair) {
  ASSERT_TRUE(pair.Ok());
  int mismatches = 0;
  for (const Frame& frame : Frames()) {
    const std::string diff = pair.Compare(frame.record);
    if (diff.empty()) continue;
    ADD_FAILURE() << frame.from << "\n" << diff;
    if (++mismatches == 3) return;
  }
}

TEST(FusionEquivalence, ShippedStackDecodesAlikeWithAndWithoutFusion) {
  if (std::string missing = shipped_tree::WhatIsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  CStk* stack = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
  ASSERT_NE(stack, nullptr);
  FusionPair pair(stack, nullptr);
  ExpectSameDecodes(pair);
}

TEST(FusionEquivalence, DefaultStackDecodesAlikeWithAndWithoutFusion) {
  testing_support::TempDir dir;
  testing_support::DefaultStackTree tree(dir.path());
  ASSERT_TRUE(tree.Ok());
  FusionPair pair(tree.Stack(), tree.Stacks());
  ExpectSameDecodes(pair);
}

}  // namespace
