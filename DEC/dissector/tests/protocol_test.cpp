/*
 * Checks how a condition parses its value text and what a protocol object reports before anything
 * is loaded into it. The condition test is a table: each row is passed through Set on a new
 * CCondition, and the getters are compared with the row. The protocol test creates a DIN and a
 * REASM object through the factory, queries both and hands each back through DeleteInstance.
 */
#include "dissector/protocol.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// One row of input with its full expected result. Fields the text should not touch are listed too,
// so "10-20" also proves that the list stays empty and the single value stays 0.
struct ValuesCase {
  const char* what;
  const char* text;
  // Decides where plain numbers go: "3,4" with GT leaves 4 in single, while EQ collects its
  // numbers in list. A dash fills low and high even for EQ or GT.
  _EConditionType type;
  std::vector<int32_t> list;
  int32_t single;
  uint32_t low;
  uint32_t high;
};

TEST(Condition, ValuesText) {
  const ValuesCase cases[] = {
      {"a list", "1,2,3", CONDITION_EQ, {1, 2, 3}, 0, 0, 0},
      {"spaces are removed", "1, 2", CONDITION_EQ, {1, 2}, 0, 0, 0},
      {"spaces inside a number join its digits", " 1 0 ", CONDITION_EQ, {10}, 0, 0, 0},
      {"empty pieces are skipped", ",,7,,", CONDITION_EQ, {7}, 0, 0, 0},
      {"no pieces", "", CONDITION_EQ, {}, 0, 0, 0},
      {"a range", "10-20", CONDITION_RNG, {}, 0, 10, 20},
      {"a range ends the reading", "5-9,12", CONDITION_RNG, {}, 0, 5, 9},
      {"values before a range are kept", "1,5-9", CONDITION_EQ, {1}, 0, 5, 9},
      {"a leading minus is a range from 0", "-5", CONDITION_GT, {}, 0, 0, 5},
      {"the last number wins for other types", "3,4", CONDITION_GT, {}, 4, 0, 0},
      {"NE keeps a single value", "0", CONDITION_NE, {}, 0, 0, 0},
      {"a piece without leading digits reads as 0", "abc", CONDITION_EQ, {0}, 0, 0, 0},
      {"digits before other characters count", "17x", CONDITION_EQ, {17}, 0, 0, 0},
      {"a signed value", "+8", CONDITION_LE, {}, 8, 0, 0},
      {"numbers beyond 32 bits saturate", "99999999999", CONDITION_LT, {}, INT32_MAX, 0, 0},
      {"PRES ignores its values", "", CONDITION_PRES, {}, 0, 0, 0},
  };
  for (const ValuesCase& c : cases) {
    SCOPED_TRACE(c.what);
    CCondition condition;
    condition.Set("P.x", 5, c.text, c.type);
    EXPECT_EQ(condition.GetValueList(), c.list);
    EXPECT_EQ(condition.GetSingleValue(), c.single);
    EXPECT_EQ(condition.GetRangeLow(), c.low);
    EXPECT_EQ(condition.GetRangeHigh(), c.high);
    // The text comes back unaltered: "1, 2" keeps its space here although parsing drops it.
    EXPECT_STREQ(condition.GetValuesText(), c.text);
    EXPECT_STREQ(condition.GetIeName(), "P.x");
    EXPECT_EQ(condition.GetIeId(), 5u);
    EXPECT_EQ(condition.GetConditionType(), c.type);
  }
}

TEST(Protocol, NewProtocolIsEmpty) {
  for (_eProtocolType type : {PROTOCOL_TYPE_DIN, PROTOCOL_TYPE_REASM}) {
    CProtocol* protocol = CProtocol::CreateInstance(type);
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->GetProtocolType(), type);
    EXPECT_STREQ(protocol->GetProtocolName(), "");
    EXPECT_EQ(protocol->GetUpperProtocolNum(), 0u);
    EXPECT_EQ(protocol->GetSelector(0), nullptr);
    EXPECT_EQ(protocol->GetTotalIENum(), 0u);
    // Starts at a nonzero value so that the check for 0 proves the call wrote to it; index below
    // does the same.
    unsigned long count = 99;
    EXPECT_EQ(protocol->GetConstIe(count), nullptr);
    EXPECT_EQ(count, 0u);
    unsigned long index = 7;
    EXPECT_EQ(protocol->GetUpperProtocol(index), nullptr);
    EXPECT_EQ(index, 0u);
    // Without a catalogue nothing can be bound.
    EXPECT_EQ(protocol->LoadCti(), -1);
    EXPECT_EQ(protocol->LoadDin(), -1);
    EXPECT_EQ(protocol->LoadReasm(nullptr), -1);
    protocol->DeleteInstance();
  }
}

}  // namespace
