// The view-scheme set: schemes made by their first entry, entries removed by identity, and the
// scheme's name field.
#include <gtest/gtest.h>

#include <string>

#include "metrics/kpiguischeme.h"
#include "metrics/kpiitem.h"

namespace {

std::string Listing(CKpiGuiSchemeConfig& set) {
  std::map<std::string, _SKpiGuiSchemeConfigItem*>* schemes = nullptr;
  EXPECT_EQ(set.GetSchemes(schemes), 0);
  std::string out;
  for (const auto& [name, scheme] : *schemes) {
    out += name + "/" + scheme->name + " layout " + std::to_string(scheme->layout) + ":";
    for (const SKpiItemPos* entry : *scheme->entries)
      out += " " + (entry->item ? entry->item->GetItemName() : std::string("-")) + "@" +
             std::to_string(entry->position);
    out += ";";
  }
  return out;
}

TEST(GuiScheme, SchemesEntriesAndLayouts) {
  CKpiItem rate, pkts;
  rate.SetItemName("rate");
  pkts.SetItemName("pkts");
  CKpiGuiSchemeConfig set;

  _SKpiGuiSchemeConfigItem* scheme = set.AddSchemeEntry(&rate, "Traffic", 3, 0);
  ASSERT_NE(scheme, nullptr);
  SKpiItemPos* first = scheme->entries->front();
  EXPECT_EQ(set.AddSchemeEntry(&pkts, "Traffic", 5, 1), scheme) << "a known scheme";
  EXPECT_EQ(Listing(set), "Traffic/Traffic layout 3: rate@0 pkts@1;") << "the first layout holds";
  EXPECT_EQ(scheme->reserved, 0);
  // A new entry is all zeros but for its item and position.
  EXPECT_EQ(first->used, 0);
  EXPECT_EQ(first->startSec | first->startUsec | first->endSec | first->endUsec, 0u);
  EXPECT_EQ(first->firstRecordSec | first->firstRecordUsec | first->lastRecordSec | first->lastRecordUsec,
            0u);

  set.AddSchemeEntry(&rate, "Other", 1, 2);
  EXPECT_EQ(Listing(set), "Other/Other layout 1: rate@2;Traffic/Traffic layout 3: rate@0 pkts@1;");

  // Unknown schemes change nothing.
  EXPECT_EQ(set.RemoveScheme("None"), -1);
  EXPECT_EQ(set.RemoveSchemeEntry("None", first), -1);
  // An entry of another scheme is not removed from this one.
  EXPECT_EQ(set.RemoveSchemeEntry("Other", first), 0);
  EXPECT_EQ(Listing(set), "Other/Other layout 1: rate@2;Traffic/Traffic layout 3: rate@0 pkts@1;");

  EXPECT_EQ(set.RemoveSchemeEntry("Traffic", first), 0);
  EXPECT_EQ(Listing(set), "Other/Other layout 1: rate@2;Traffic/Traffic layout 3: pkts@1;");
  // Removing the last entry removes the scheme.
  EXPECT_EQ(set.RemoveSchemeEntry("Traffic", scheme->entries->front()), 0);
  EXPECT_EQ(Listing(set), "Other/Other layout 1: rate@2;");
  EXPECT_EQ(set.RemoveScheme("Other"), 0);
  EXPECT_EQ(Listing(set), "");
  // The set deletes what is left when it goes (asan sees a leak otherwise).
  set.AddSchemeEntry(&rate, "Left", 0, 0);
}

TEST(GuiScheme, NamesOfUpTo127CharactersAreKeptWhole) {
  CKpiGuiSchemeConfig set;
  const std::string longest(127, 's');
  _SKpiGuiSchemeConfigItem* scheme = set.AddSchemeEntry(nullptr, longest, 0, 0);
  ASSERT_NE(scheme, nullptr);
  EXPECT_EQ(std::string(scheme->name), longest);
  // Longer names are refused, never cut into another scheme's name.
  EXPECT_EQ(set.AddSchemeEntry(nullptr, longest + "s", 0, 0), nullptr);
  EXPECT_EQ(set.AddSchemeEntry(nullptr, std::string("a\0b", 3), 0, 0), nullptr);
  EXPECT_EQ(Listing(set), longest + "/" + longest + " layout 0: -@0;");
}

}  // namespace
