/*
 * Drives one multi-stack decoder over packets built in memory and checks what its results hold.
 * The fixture writes a default stack tree into a temporary folder, lists its stack in a fake
 * session and creates the decoder over that session and the tree's catalogue. A test wraps packet
 * bytes in a frame record, whose stack index picks the session's stack, decodes it and reads
 * values by protocol and IE id. Later frames with the same stack index reuse the same result
 * object, so values have to be read before the next such decode.
 */
#include "dissector/multistkdec.h"

#include <gtest/gtest.h>

#include <vector>

#include "Nucleus/frame.h"
#include "dissector/decres.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/protocols/decode_digest.h"
#include "testing/protocols/default_stack.h"
#include "testing/temp_dir.h"

namespace {

using namespace testing_support;
namespace ds = testing_support::default_stack;

// Views the record's bytes in place without a copy. The result keeps this same pointer as its
// frame, so the vector must stay alive and unresized while the result is in use.
_SFrame* AsFrame(std::vector<uint8_t>& bytes) { return reinterpret_cast<_SFrame*>(bytes.data()); }

// Member order matters: the tree is built from the folder's path, so dir comes first and is
// destroyed last.
struct DecoderFixture : ::testing::Test {
  TempDir dir;
  DefaultStackTree tree{dir.path()};
  FakeSession session;
  CMultiStkDec* decoder = nullptr;

  void SetUp() override {
    ASSERT_TRUE(tree.Ok());
    ASSERT_NE(tree.Stack(), nullptr);
    session.stacks = {tree.Stack()};
    decoder = CMultiStkDec::CreateInstance(&session, tree.Stacks());
    ASSERT_NE(decoder, nullptr);
  }
  // Also runs when an assertion in SetUp fails, so the decoder may still be null here. It is
  // deleted before the session and tree members are destroyed.
  void TearDown() override {
    if (decoder) decoder->Delete();
  }
  // Reads the first value of an IE. A missing one comes back as 0xDEADBEEF, so the caller's
  // comparison fails instead of a null pointer being followed.
  uint32_t Value(CDecRes* res, uint32_t protocol, uint32_t ie) {
    _SIE_Value* v = nullptr;
    return res->GetIeValue(protocol, ie, v) == 0 ? v->value : 0xDEADBEEF;
  }
};

TEST_F(DecoderFixture, DecodesUdpAndTcpFramesThroughTheDefaultStack) {
  PacketSpec udp;
  udp.srcPort = 5353;
  udp.dstPort = 53;
  auto frame = FrameRecord(BuildPacket(udp));
  CDecRes* res = nullptr;
  EXPECT_EQ(decoder->Decode(AsFrame(frame), res, nullptr), 0);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(Value(res, ds::kEthernet, ds::kEthLengthType), 0x0800u);
  EXPECT_EQ(Value(res, ds::kIp, ds::kIpProtocol), 17u);
  EXPECT_EQ(Value(res, ds::kIp, ds::kIpSrc), 0xC0A80001u);
  EXPECT_EQ(Value(res, ds::kUdp, ds::kUdpDstPort), 53u);
  // The UDP length counts its own 8-byte header: 40 means 32 bytes of payload.
  EXPECT_EQ(Value(res, ds::kUdp, ds::kUdpLength), 40u);
  EXPECT_FALSE(res->IsProtocolPresent(ds::kTcp));
  EXPECT_EQ(res->GetSFrame(), AsFrame(frame));
  EXPECT_EQ(res->GetStk(), decoder->GetStk(0));

  PacketSpec tcp;
  tcp.ipProtocol = 6;
  tcp.dstPort = 80;
  tcp.payloadBytes = 100;
  tcp.tcpOptions = {1, 1, 8, 10, 0, 0, 0, 1, 0, 0, 0, 2};  // NOP NOP timestamps
  auto tcpFrame = FrameRecord(BuildPacket(tcp));
  CDecRes* again = nullptr;
  EXPECT_EQ(decoder->Decode(AsFrame(tcpFrame), again, nullptr), 0);
  // The same stack index hands out the same result, now holding the second frame only.
  EXPECT_EQ(again, res);
  EXPECT_FALSE(res->IsProtocolPresent(ds::kUdp));
  EXPECT_EQ(Value(res, ds::kTcp, ds::kTcpDstPort), 80u);
  // The data offset counts 32-bit words: 20 header bytes and 12 option bytes make 32, which is 8
  // words.
  EXPECT_EQ(Value(res, ds::kTcp, ds::kTcpDataOffset), 8u);
  _SIE_Value* kind = nullptr;
  ASSERT_EQ(res->GetIeValue(ds::kTcp, ds::kTcpOptionKind, kind), 0);
  std::vector<uint32_t> kinds;
  // The first value is taken before advancing, and the step returns nonzero after the last. The
  // timestamp option's data bytes must not show up as further kinds.
  do kinds.push_back(kind->value);
  while (CDecRes::GetNextAnyValue(kind) == 0);
  EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 1, 8}));
  _SIE_Value* payload = nullptr;
  ASSERT_EQ(res->GetIeValue(ds::kTcp, ds::kTcpPayload, payload), 0);
  // end_bit is inclusive, hence the 1 added: 100 payload bytes are 800 bits.
  EXPECT_EQ(payload->end_bit - payload->begin_bit + 1, 800u);
}

// The more-fragments flag alone has to lead to defrag, where the decode ends, so no UDP header is
// read from the fragment.
TEST_F(DecoderFixture, FragmentsGoToTheReassemblyProtocol) {
  PacketSpec fragment;
  fragment.moreFragments = true;
  auto frame = FrameRecord(BuildPacket(fragment));
  CDecRes* res = nullptr;
  EXPECT_EQ(decoder->Decode(AsFrame(frame), res, nullptr), 0);
  EXPECT_EQ(res->GetLastProtocol(), decoder->GetStk(0)->GetProtocolById(ds::kDefrag));
  EXPECT_FALSE(res->IsProtocolPresent(ds::kUdp));
}

TEST_F(DecoderFixture, FirstProtocolIdAndBadFrames) {
  // First protocol id 1 starts at IP even though the root is Ethernet_802_3.
  auto packet = BuildPacket(PacketSpec{});
  // Drops the 14-byte Ethernet header (two 6-byte addresses and the 2-byte type), so the record
  // starts at the IP header.
  std::vector<uint8_t> ip(packet.begin() + 14, packet.end());
  auto frame = FrameRecord(ip, {.firstProtocolId = ds::kIp});
  CDecRes* res = nullptr;
  EXPECT_EQ(decoder->Decode(AsFrame(frame), res, nullptr), 0);
  EXPECT_FALSE(res->IsProtocolPresent(ds::kEthernet));
  EXPECT_EQ(Value(res, ds::kUdp, ds::kUdpDstPort), 53u);

  auto unknown = FrameRecord(packet, {.firstProtocolId = 9});
  // An unknown first protocol fails but leaves a result in res, whereas a null frame also sets res
  // to null. A caller therefore has to test the return value, not just the pointer.
  EXPECT_EQ(decoder->Decode(AsFrame(unknown), res, nullptr), -1);
  EXPECT_NE(res, nullptr);
  EXPECT_EQ(decoder->Decode(nullptr, res, nullptr), -1);
  EXPECT_EQ(res, nullptr);

  // A frame cut inside the IP header still decodes what is there and reports it.
  std::vector<uint8_t> cut(packet.begin(), packet.begin() + 20);
  // Of the 20 bytes, 6 belong to the IP header: the version in its first byte is there, the
  // destination at offset 16 is not.
  auto cutFrame = FrameRecord(cut);
  EXPECT_EQ(decoder->Decode(AsFrame(cutFrame), res, nullptr), DEC_RES_DATA_ENDED);
  EXPECT_EQ(Value(res, ds::kIp, ds::kIpVersion), 4u);
  EXPECT_FALSE(res->IsIePresent(ds::kIp, ds::kIpDst));
}

TEST_F(DecoderFixture, StackIndexBeyondTheListsRebuildsFromTheSession) {
  auto packet = BuildPacket(PacketSpec{});
  auto second = FrameRecord(packet, {.stackIndex = 1});
  CDecRes* res = nullptr;
  EXPECT_EQ(decoder->Decode(AsFrame(second), res, nullptr), -1);
  EXPECT_EQ(res, nullptr);
  CStk* before = decoder->GetStk(0);
  // Listing the same catalogue stack twice is enough: the existing decoder finds index 1 on its
  // next decode and makes a separate instance for each entry.
  session.stacks.push_back(tree.Stack());
  EXPECT_EQ(decoder->Decode(AsFrame(second), res, nullptr), 0);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->GetStk(), decoder->GetStk(1));
  EXPECT_NE(decoder->GetStk(1), decoder->GetStk(0));
  EXPECT_NE(decoder->GetStk(0), tree.Stack());  // private instances, not the catalogue's
  (void)before;
  EXPECT_EQ(decoder->GetStk(2), nullptr);
}

// Frames of two stack indexes in turn, larger and smaller, whole and cut, through one decoder
// (its context and results reused from frame to frame) decode as each does through a decoder of
// its own.
TEST_F(DecoderFixture, FramesOfTwoStacksInTurnDecodeAsAlone) {
  // SetUp created the decoder while the session listed one stack, so the steps with index 1 rely
  // on it picking up this second entry.
  session.stacks.push_back(tree.Stack());
  PacketSpec tcp;
  tcp.ipProtocol = 6;
  tcp.payloadBytes = 300;
  tcp.tcpOptions = {1, 1, 8, 10, 0, 0, 0, 1, 0, 0, 0, 2};
  PacketSpec dns;
  dns.dstPort = 53;
  dns.payloadBytes = 40;
  PacketSpec fragment;
  fragment.moreFragments = true;
  const std::vector<uint8_t> big = BuildPacket(tcp);
  const std::vector<uint8_t> small = BuildPacket(dns);
  struct Step {
    const char* name;
    std::vector<uint8_t> packet;
    uint16_t stackIndex;
  };
  // The order is what is tested: values left by a larger or whole frame would show in the smaller,
  // cut or fragmented one after it. The cut at 30 bytes leaves 16 of the IP header, ending just
  // before the destination address.
  const Step steps[] = {
      {"a large frame", big, 0},
      {"a small frame of the other stack", small, 1},
      {"a small frame after a large one", small, 0},
      {"a large frame of the other stack", big, 1},
      {"a cut frame", std::vector<uint8_t>(big.begin(), big.begin() + 30), 1},
      {"a fragment", BuildPacket(fragment), 0},
      {"the large frame again", big, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    auto frame = FrameRecord(step.packet, {.stackIndex = step.stackIndex});
    // The second decoder gets its own buffer, so neither decode can affect the other's bytes.
    auto copy = frame;
    CDecRes* res = nullptr;
    // The cut frame gives nonzero result bits, so the value is kept for comparison with the lone
    // decoder's instead of being expected as 0.
    const int bits = decoder->Decode(AsFrame(frame), res, nullptr);
    ASSERT_NE(res, nullptr);
    // A new decoder for each step has seen no earlier frame. It is deleted only after the digests
    // are taken, as aloneRes comes from it.
    CMultiStkDec* alone = CMultiStkDec::CreateInstance(&session, tree.Stacks());
    ASSERT_NE(alone, nullptr);
    CDecRes* aloneRes = nullptr;
    EXPECT_EQ(alone->Decode(AsFrame(copy), aloneRes, nullptr), bits);
    ASSERT_NE(aloneRes, nullptr);
    const _SFrame* f = AsFrame(frame);
    const _SFrame* c = AsFrame(copy);
    EXPECT_EQ(DecodeDigest(res, {f->Data(), f->dataLength}),
              DecodeDigest(aloneRes, {c->Data(), c->dataLength}));
    EXPECT_EQ(res->GetStk(), decoder->GetStk(step.stackIndex));
    EXPECT_EQ(res->GetSFrame(), AsFrame(frame));
    alone->Delete();
  }
}

TEST_F(DecoderFixture, ReloadStk) {
  auto frame = FrameRecord(BuildPacket(PacketSpec{}));
  CDecRes* res = nullptr;
  ASSERT_EQ(decoder->Decode(AsFrame(frame), res, nullptr), 0);
  CStk* old = decoder->GetStk(0);
  EXPECT_EQ(decoder->ReloadStk(1, const_cast<char*>("Ethernet_IP.stk")), 0);  // out of range: nothing
  EXPECT_EQ(decoder->GetStk(0), old);
  // A failed load must leave the working stack in place, so the old instance is still expected
  // afterwards.
  EXPECT_EQ(decoder->ReloadStk(0, const_cast<char*>("missing.stk")), -1);
  EXPECT_EQ(decoder->GetStk(0), old);
  EXPECT_EQ(decoder->ReloadStk(0, const_cast<char*>("Ethernet_IP.stk")), 0);
  EXPECT_NE(decoder->GetStk(0), nullptr);
  // The result is fetched anew after the reload, and it has to belong to the reloaded stack, not
  // to the one it replaced.
  CDecRes* after = nullptr;
  EXPECT_EQ(decoder->Decode(AsFrame(frame), after, nullptr), 0);
  EXPECT_EQ(after->GetStk(), decoder->GetStk(0));
  EXPECT_EQ(Value(after, ds::kUdp, ds::kUdpDstPort), 53u);
}

TEST(MultiStkDec, SessionWithoutStacksOrUnloadableStack) {
  TempDir dir;
  DefaultStackTree tree(dir.path());
  FakeSession session;
  CMultiStkDec* decoder = CMultiStkDec::CreateInstance(&session, tree.Stacks());
  ASSERT_NE(decoder, nullptr);
  auto frame = FrameRecord(BuildPacket(PacketSpec{}));
  // Starts as a non-null pointer that is never followed, so the null check below proves that
  // Decode itself cleared it.
  CDecRes* res = reinterpret_cast<CDecRes*>(&session);
  EXPECT_EQ(decoder->Decode(reinterpret_cast<_SFrame*>(frame.data()), res, nullptr), -1);
  EXPECT_EQ(res, nullptr);
  decoder->Delete();
}

}  // namespace
