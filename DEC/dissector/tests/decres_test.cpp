#include "dissector/decres.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vm_harness.h"

namespace {

using vmtest::kCrLf;
using vmtest::kOne;
using vmtest::Machine;
using vmtest::Program;

// IE 10's chain, frame byte i giving value i + 1 (instance, key):
//   v0 (0,0)  C20[inst 1] { v1 (0,1)  v2 (0,1)  C21[inst 2] { v3 (0,2) }  v4 (0,1)  C10[inst 3] (3,1) }  v5
//   (0,0)
// C10 is a composite value of IE 10 itself; its part is IE 22.
constexpr const char* kQueryProgram = R"(LAYER_BEGIN
IE_BEGIN 10
READ_MSB 10 1 8
COMP_BEGIN 20
IE_BEGIN 10
READ_MSB 10 1 8
IE_BEGIN 10
READ_MSB 10 1 8
COMP_BEGIN 21
IE_BEGIN 10
READ_MSB 10 1 8
COMP_END_MSB 21
IE_BEGIN 10
READ_MSB 10 1 8
COMP_BEGIN 10
IE_BEGIN 22
READ_MSB 22 1 8
COMP_END_MSB 10
COMP_END_MSB 20
IE_BEGIN 10
READ_MSB 10 1 8
LAYER_END_MSB
END
)";

const std::vector<uint8_t> kFrame{1, 2, 3, 4, 5, 6, 7};

TEST(DecResQueries, KeysAndFurtherValues) {
  Program p(kQueryProgram);
  Machine m(p);
  ASSERT_TRUE(m.Ok());
  ASSERT_EQ(m.Decode(kFrame), 0);
  CDecRes* res = m.Res();
  auto chain = m.Chain(10);
  ASSERT_EQ(chain.size(), 7u);
  const uint32_t keys[] = {0, 1, 1, 2, 1, 1, 0};
  for (size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(chain[i]->key, keys[i]) << i;
  EXPECT_EQ(chain[5]->instance, 3u);
  EXPECT_EQ(chain[6]->value, 7u);

  struct NthCase {
    const char* name;
    unsigned long key, n;
    int result;
    int index;  // into chain, -1 for NULL
  };
  const std::vector<NthCase> cases = {
      {"key 0, n 0", 0, 0, 0, 0},
      {"key 0, n 1 skips other keys", 0, 1, 0, 6},
      {"key 0, n 2 past the end", 0, 2, -1, -1},
      {"key 1, n 0", 1, 0, 0, 1},
      {"key 1, n 2 skips key 2", 1, 2, 0, 4},
      {"key 1, n 3 is the composite", 1, 3, 0, 5},
      {"key 1, n 4 past the end", 1, 4, -1, -1},
      {"key 2", 2, 0, 0, 3},
      {"key no value has", 7, 0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    _SIE_Value* out = reinterpret_cast<_SIE_Value*>(&m);  // must be overwritten
    EXPECT_EQ(res->GetNthIeValue(0, 10, c.key, c.n, out), c.result);
    EXPECT_EQ(out, c.index < 0 ? nullptr : chain[size_t(c.index)]);
    if (c.n == 0) {
      _SIE_Value* keyed = reinterpret_cast<_SIE_Value*>(&m);
      EXPECT_EQ(res->GetIeValue(0, 10, c.key, keyed), c.result);
      EXPECT_EQ(keyed, out);
    }
  }

  _SIE_Value* v = chain[1];
  EXPECT_EQ(CDecRes::GetNextDiffValueInstance(v), 0);  // skips v2 and v4 (instance 0 like v1)
  EXPECT_EQ(v, chain[5]);
  EXPECT_EQ(CDecRes::GetNextDiffValueInstance(v), -1);
  EXPECT_EQ(v, chain[5]);
  v = chain[5];
  EXPECT_EQ(CDecRes::GetNextIeValue(v), -1);  // v6 has key 0
  v = chain[0];
  ASSERT_EQ(CDecRes::GetNextAnyValue(v), 0);
  EXPECT_EQ(v, chain[1]);
  v = chain[6];
  EXPECT_EQ(CDecRes::GetNextAnyValue(v), -1);
  EXPECT_EQ(v, chain[6]);

  // The composite's part is found by its instance number.
  _SIE_Value* part = nullptr;
  ASSERT_EQ(res->GetIeValue(0, 22, chain[5]->instance, part), 0);
  EXPECT_EQ(part->value, 6u);
}

TEST(DecResQueries, PresenceAndBounds) {
  Program p(kQueryProgram);
  Machine m(p);
  CDecRes* res = m.Res();
  // A fresh result has nothing present.
  EXPECT_FALSE(res->IsProtocolPresent(0));
  EXPECT_FALSE(res->IsIePresent(0, 10));
  ASSERT_EQ(m.Decode(kFrame), 0);
  struct Case {
    const char* name;
    unsigned long protocolId, ieId;
    bool present;
  };
  const std::vector<Case> cases = {
      {"decoded IE", 0, 10, true},
      {"IE never decoded", 0, 11, false},
      {"IE id at the IE count", 0, 64, false},
      {"huge IE id", 0, ~0ul, false},
      {"protocol id at the count", 1, 10, false},
      {"constant: not a decoded value", 0, kCrLf, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(res->IsIePresent(c.protocolId, c.ieId), c.present);
    _SIE_Value* out = reinterpret_cast<_SIE_Value*>(&m);
    EXPECT_EQ(res->GetIeValue(c.protocolId, c.ieId, out), c.present ? 0 : -1);
    EXPECT_EQ(out != nullptr, c.present);
  }
  EXPECT_TRUE(res->IsProtocolPresent(0));
  EXPECT_FALSE(res->IsProtocolPresent(1));

  _SProtocol_Hdr* hdr = nullptr;
  ASSERT_EQ(res->GetProtocolHdr(0, hdr), 0);
  _SProtocol_Value* inst = nullptr;
  ASSERT_EQ(res->GetProtocolValue(0, inst), 0);
  EXPECT_EQ(inst, hdr->first);
  EXPECT_EQ(inst->begin_bit, 0u);
  EXPECT_EQ(inst->end_bit, 55u);
  EXPECT_EQ(CDecRes::GetNextProtocolValue(inst), -1);
  _SProtocol_Hdr* untouched = reinterpret_cast<_SProtocol_Hdr*>(&m);
  EXPECT_EQ(res->GetProtocolHdr(1, untouched), -1);
  EXPECT_EQ(untouched, reinterpret_cast<_SProtocol_Hdr*>(&m));
}

// Reset clears only the protocols that ran since the last one; a protocol that ran in an earlier
// frame (twice, with a second instance) and not in this one leaves nothing behind, in whichever
// word of its presence bits its values lay.
TEST(DecResReset, ProtocolsOfEarlierFramesLeaveNothing) {
  struct Case {
    const char* name;
    const char* listing;
    uint32_t ieCount;
    uint32_t ie;  // an IE the program decodes
    uint32_t protocols = 2;
    uint32_t id = 1;  // the protocol of the earlier frame
  };
  const Case cases[] = {
      {"values in the only word", "LAYER_BEGIN\nIE_BEGIN 30\nREAD_MSB 30 1 8\nLAYER_END_MSB\nEND\n", 40, 30},
      {"values in the first word", kQueryProgram, 64, 10},
      {"values in the third word", "LAYER_BEGIN\nIE_BEGIN 130\nREAD_MSB 130 1 8\nLAYER_END_MSB\nEND\n", 200,
       130},
      {"values in the last of two words", "LAYER_BEGIN\nIE_BEGIN 119\nREAD_MSB 119 1 8\nLAYER_END_MSB\nEND\n",
       120, 119},
      // The touched marks of the protocols are words too.
      {"a protocol in the second word of marks", kQueryProgram, 64, 10, 70, 66},
      {"the first protocol of the last word of marks", kQueryProgram, 64, 10, 129, 128},
      {"the last protocol of a full first word of marks", kQueryProgram, 64, 10, 64, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.listing, c.ieCount);
    Machine m(p, c.protocols, 1 << 20);
    ASSERT_NE(m.Res(), nullptr);
    ASSERT_EQ(m.Decode(kFrame, c.id), 0);
    m.Ctxt().bitPos = 0;
    ASSERT_EQ(m.RunAgain(c.id), 0);
    CDecRes* res = m.Res();
    _SProtocol_Hdr* hdr = nullptr;
    ASSERT_EQ(res->GetProtocolHdr(c.id, hdr), 0);
    ASSERT_NE(hdr->first->next, nullptr);
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame);
      ASSERT_EQ(m.Decode(kFrame, 0), 0);
      EXPECT_TRUE(res->IsIePresent(0, c.ie));
      EXPECT_FALSE(res->IsProtocolPresent(c.id));
      const _SProtocol_Value* inst = res->GetRoot()->headers[c.id].first;
      EXPECT_EQ(res->GetRoot()->headers[c.id].current, inst);
      EXPECT_EQ(inst->next, nullptr);
      EXPECT_EQ(inst->begin_bit, 0u);
      EXPECT_EQ(inst->end_bit, 0u);
      for (uint32_t k = 0; k < inst->ie_count; ++k) EXPECT_FALSE((inst->ie_bits[k / 8] >> (k % 8)) & 1) << k;
    }
  }
}

TEST(DecResReset, ClearsPresenceAndKeepsConstants) {
  Program p(kQueryProgram);
  Machine m(p, 2);
  ASSERT_EQ(m.Decode(kFrame), 0);
  CDecRes* res = m.Res();
  res->Reset(nullptr);
  EXPECT_FALSE(res->IsProtocolPresent(0));
  EXPECT_FALSE(res->IsIePresent(0, 10));
  EXPECT_EQ(res->GetResultBits(), 0);
  EXPECT_EQ(res->GetSFrame(), nullptr);
  for (uint32_t id = 0; id < 2; ++id) {
    const _SIE_Value* crlf = res->GetRoot()->headers[id].first->slots[kCrLf].first;
    EXPECT_EQ(crlf->kind, DIN_VARIANT_TEXT);
    ASSERT_EQ(crlf->value, 2u);
    EXPECT_EQ(std::memcmp(crlf->data, "\r\n", 2), 0);
    EXPECT_EQ(res->GetRoot()->headers[id].first->slots[kOne].first->value, 1u);
  }
  // The rewound arena serves the next decode from the same place.
  ASSERT_EQ(m.Decode(kFrame), 0);
  EXPECT_EQ(m.Chain(10).size(), 7u);
}

TEST(DecResCreate, RefusesBadShapes) {
  _SVariant bad{7, 0, nullptr};
  _SVariant text{DIN_VARIANT_TEXT, 3, nullptr};
  struct Case {
    const char* name;
    _SDecResProtocolShape shape;
    int arenaBytes;
  };
  const std::vector<Case> cases = {
      {"constant of an unknown type", {4, &bad, 1}, 0},
      {"text constant without its text", {4, &text, 1}, 0},
      {"more constants than IE ids", {0, &bad, 1}, 0},
      {"layout larger than the arena", {65536, nullptr, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CDecRes::CreateInstanceForShapes(&c.shape, 1, c.arenaBytes), nullptr);
  }
  // A reassembly protocol has no IE ids; an id count as large as a program may have fits the
  // arena the stack decoders ask for.
  const _SDecResProtocolShape shapes[] = {{0, nullptr, 0}, {65536, nullptr, 0}};
  CDecRes* res = CDecRes::CreateInstanceForShapes(shapes, 2, 5191680);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->GetRoot()->protocolCount, 2u);
  EXPECT_EQ(res->GetRoot()->headers[0].first->ie_count, 0u);
  EXPECT_EQ(res->GetStk(), nullptr);
  EXPECT_EQ(CDecRes::GetFixedMemSize(), 65536);
  CDecRes::DeleteInstance(res);
  CDecRes::DeleteInstance(nullptr);
}

}  // namespace
