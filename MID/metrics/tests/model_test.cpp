// The exported model: an item's initial state and column maps, building an item, resolving its
// dimensions, categories, and what an item frees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cells.h"
#include "fake_store.h"
#include "metrics/dimvalue.h"
#include "metrics/formula.h"
#include "metrics/kpigroup.h"
#include "metrics/kpiitem.h"

namespace {

using namespace metrics_test;

// A std::map walks its keys in sorted order, so the text doesn't depend on the order of insertion.
// A name without a value yet is marked: dst unresolved and src resolved give "dst(null) src ".
std::string Keys(const CKpiItem::ColumnMap& map) {
  std::string keys;
  for (const auto& [name, value] : map) keys += name + (value ? "" : "(null)") + " ";
  return keys;
}

// Hands out a raw pointer that the caller must place with an owner: an item through AddMeasValues,
// a unique_ptr, or the m_kpiValues of a dimension value.
CMeasValue* Value(const std::string& name) {
  auto* value = new CMeasValue;
  value->setColumnName(name);
  return value;
}

TEST(KpiItem, NewItemDefaults) {
  CKpiItem item;
  EXPECT_TRUE(item.GetResetAction());
  EXPECT_TRUE(item.GetDimIndexed());
  EXPECT_EQ(item.GetInterval(), 0u);
  EXPECT_EQ(item.getKpiGraphType(), KPI_GRAPH_NONE);
  EXPECT_EQ(item.getKpiType(), KPI_TYPE_THROUGHPUT);
  EXPECT_EQ(item.GetMeasLogOperator(), LOG_OPERATOR_NONE);
  EXPECT_EQ(item.GetDimLogOperator(), LOG_OPERATOR_NONE);
  EXPECT_FALSE(item.getSelectedStatus());
  EXPECT_EQ(item.GetKpiDbIO(), nullptr);
  EXPECT_EQ(item.GetFinalFormulaMem(), nullptr);
  // getAllColumns points this at the item's own map, not at a copy, so the checks after each
  // SetItemName see the change without fetching it again.
  CKpiItem::ColumnMap* columns = nullptr;
  ASSERT_EQ(item.getAllColumns(columns), 0);
  // Before the item has a name, only the time stamp has a column; the KPI value gets its own from
  // SetItemName.
  EXPECT_EQ(Keys(*columns), "time ");
  EXPECT_EQ(columns->at("time"), item.GetTimeStampMeasValue());
  EXPECT_EQ(item.GetTimeStampMeasValue()->getValue()->GetType(), APP_RECORD_DATA_TIMESTAMP);

  item.SetItemName("rate");
  EXPECT_EQ(Keys(*columns), "rate time ");
  EXPECT_EQ(columns->at("rate"), item.getKpiMeasValue());
  EXPECT_EQ(item.getKpiMeasValue()->getColumnName(), "rate");
  // Renaming moves the KPI value's column; the virtual getter gives the name.
  item.SetItemName("speed");
  EXPECT_EQ(Keys(*columns), "speed time ");
  EXPECT_EQ(static_cast<CKpiItem&>(item).GetItemName(), "speed");
  EXPECT_EQ(item.GetFinalFormula(), "") << "the final formula is made on first use";
  // The same getter gave null above. Asking for the formula created the object, even though its
  // text is empty.
  EXPECT_NE(item.GetFinalFormulaMem(), nullptr);
}

TEST(KpiItem, CategoryHandsOutItsChildren) {
  CKpiItem plain;
  std::list<CKpiItem*> before;
  // Starts out non-null so that the check below proves the failing call cleared the pointer,
  // rather than left it alone.
  std::list<CKpiItem*>* children = &before;
  EXPECT_EQ(plain.GetChildCateoryKpiItem(children), -1);
  EXPECT_EQ(children, nullptr);

  CCategoryKpiItems category;
  category.SetItemName("item");
  category.SetCategoryName("Traffic");
  // The calls go through a base reference, so they show the overrides are virtual: GetItemName
  // gives the category name "Traffic", not the "item" set before it.
  CKpiItem& asItem = category;
  EXPECT_EQ(asItem.GetChildCateoryKpiItem(children), 0);
  ASSERT_NE(children, nullptr);
  EXPECT_TRUE(children->empty());
  EXPECT_EQ(asItem.GetItemName(), "Traffic");
}

TEST(KpiItem, MeasuredValuesAndDimensions) {
  CKpiItem item;
  item.SetItemName("rate");
  CMeasValue* first = Value("bytes");
  std::vector<CMeasValue*> values{first, Value("pkts")};
  EXPECT_EQ(item.AddMeasValues(&values), 0);
  // A later value of a known name replaces (and frees) the earlier one.
  CMeasValue* second = Value("bytes");
  // The vector only carries pointers into the call. The item keeps "pkts" from the first call, so
  // overwriting the vector loses nothing, but first must not be used after the next line.
  values = {second};
  item.AddMeasValues(&values);
  CKpiItem::ColumnMap* measured = nullptr;
  item.GetAllMeasValues(measured);
  EXPECT_EQ(Keys(*measured), "bytes pkts ");
  EXPECT_EQ(measured->at("bytes"), second);

  EXPECT_EQ(item.AddDimension("src"), 0);
  EXPECT_EQ(item.AddDimension("dst"), 0);
  // A dimension can't take a name that is already a column. "time" is there from construction and
  // "rate" from SetItemName, and both refusals leave the maps unchanged.
  EXPECT_EQ(item.AddDimension("time"), -1);
  EXPECT_EQ(item.AddDimension("rate"), -1);
  CKpiItem::ColumnMap* dimensions = nullptr;
  CKpiItem::ColumnMap* columns = nullptr;
  item.GetDimensions(dimensions);
  item.getAllColumns(columns);
  // A dimension is at first only a name with a null value, entered both here and among all
  // columns.
  EXPECT_EQ(Keys(*dimensions), "dst(null) src(null) ");
  EXPECT_EQ(Keys(*columns), "dst(null) rate src(null) time ");

  // Resolving: every defined dimension takes the global value and marks it in use.
  FakeKpiStore store;
  std::unique_ptr<CMeasValue> src(Value("src"));
  std::unique_ptr<CMeasValue> other(Value("other"));
  store.AddGlobalDimension(src);
  store.AddGlobalDimension(other);
  // A missing dimension makes the call fail but doesn't end it: dst sorts before src, yet src is
  // resolved. A caller that gets -1 therefore has a partly resolved item.
  EXPECT_EQ(item.UpdateDimensionMeasValue(&store), -1) << "dst is not defined";
  EXPECT_EQ(Keys(*dimensions), "dst(null) src ");
  EXPECT_TRUE(store.globals["src"].inUse);
  EXPECT_FALSE(store.globals["other"].inUse);

  std::unique_ptr<CMeasValue> dst(Value("dst"));
  store.AddGlobalDimension(dst);
  EXPECT_EQ(item.UpdateDimensionMeasValue(&store), 0);
  EXPECT_EQ(Keys(*dimensions), "dst src ");
  // The item points at the store's own objects, not at copies. The store is declared after the
  // item and so destroyed first, which means the item's destructor must not follow these pointers.
  EXPECT_EQ(columns->at("dst"), store.globals["dst"].value.get());
  EXPECT_EQ(columns->at("src"), store.globals["src"].value.get());
}

TEST(MeasValue, AssignmentCopiesNameValueSourceAndSelectionOnly) {
  CMeasValue from;
  from.setColumnName("src");
  // 0x0A000001 is 10 * 16777216 + 1 = 167772161, the number expected after the colon below.
  SetUint32(*from.getValue(), 0x0A000001);
  _SKpiDataSrc source;
  source.source = KPI_SOURCE_PACKET;
  source.ieId = 21;
  ASSERT_TRUE(SetKpiText(source.ieName, "IPv4Header.src"));
  from.setValueDataSrc(source);
  from.setSelectedByGui(true);
  from.setFormattedDimValue("10.0.0.1");
  from.SetDimTimeOutSeconds(10);
  from.SetDimMaxNumber(2);
  from.SetDimCceName("SIP");
  from.SetDimCceColumnName("Call ID");

  CMeasValue to;
  to = from;
  EXPECT_EQ(to.getColumnName(), "src");
  EXPECT_EQ(Text(*to.getValue()), "5:167772161");
  EXPECT_EQ(to.getValueDataSrc()->ieId, 21);
  EXPECT_STREQ(to.getValueDataSrc()->ieName, "IPv4Header.src");
  EXPECT_TRUE(to.getSelectedStatus());
  // The remaining fields read as in a new value. As the target was new, this doesn't tell whether
  // assignment clears them or leaves them untouched.
  EXPECT_EQ(to.getFormattedDimValue(), "");
  EXPECT_EQ(to.GetDimTimeOutSeconds(), 0);
  EXPECT_EQ(to.GetDimMaxNumber(), 0);
  EXPECT_EQ(to.GetDimCceName(), "");
  EXPECT_EQ(from.GetDimCceName(), "SIP");
  EXPECT_EQ(to.GetDimCceColumnName(), "");
}

TEST(MeasValue, TextFieldsTakeWhatFitsWithItsNul) {
  _SKpiDataSrc source;
  EXPECT_TRUE(SetKpiText(source.name, std::string(31, 'n')));
  // 31 characters and the NUL fill 32 bytes, so 32 characters are refused whole, not cut short.
  // The different letter would reveal a partial write.
  EXPECT_FALSE(SetKpiText(source.name, std::string(32, 'm')));
  EXPECT_EQ(std::string(source.name), std::string(31, 'n')) << "a refused text leaves the field";
  EXPECT_TRUE(SetKpiText(source.ieName, std::string(131, 'i')));
  EXPECT_FALSE(SetKpiText(source.ieName, std::string(132, 'i')));
}

TEST(KpiItem, DestroyingAnItemReleasesItsDimensionValues) {
  // Each value starts with one reference, which passes to the item. AddRef makes it two for kept;
  // the item's destructor takes one, and the final Release returns the count left, 0. dropped goes
  // from one to zero with the item and takes its "rate" value along.
  auto* kept = new SDimValue2KpiValue;
  auto* dropped = new SDimValue2KpiValue;
  dropped->m_kpiValues["rate"] = Value("rate");
  kept->AddRef();  // a row still queued for the writer
  {
    auto group = std::make_unique<CKpiGroup>();
    auto* item = new CKpiItem;
    item->AddMidFormula("x = x + 1");
    // This is the group's own list, so pushing the item onto it hands over ownership; the item
    // isn't deleted here.
    std::list<CKpiItem*>* items = nullptr;
    group->GetAllKpiItems(items);
    items->push_back(item);
    item->EnterProtectDim2AllKpiValuesMap();
    (*item->GetDimension2KpiValues())["a"] = kept;
    (*item->GetDimension2KpiValues())["b"] = dropped;
    item->LeaveProtectDim2AllKpiValuesMap();
  }
  // The group freed the item, the item its reference to each value: the one still referenced
  // lives on (asan reports a leak or a double free otherwise).
  EXPECT_EQ(kept->Release(), 0);
}

TEST(KpiItem, IntervalValuesComeInKeyOrderWhateverOrderTheyEntered) {
  // One item through intervals in turn: values of the last interval, values seen earlier and new
  // ones entering in any order, a value entering twice.
  struct Interval {
    std::vector<std::string> entered;
    std::string expected;
  };
  const std::vector<Interval> intervals = {
      {{"c", "a", "b"}, "a b c "},        {{"a", "b", "c"}, "a b c "},
      {{"c", "b", "a", "b"}, "a b c "},   {{"d", "b"}, "b d "},
      {{"e", "a", "d", "c"}, "a c d e "}, {{"b"}, "b "},
      {{"f", "e", "a"}, "a e f "},        {{"z", "c", "a", "0", "e", "f"}, "0 a c e f z "},
      {{"f", "0", "z"}, "0 f z "},
  };
  // The same item serves all intervals, since the order left by one interval is the starting point
  // for the next.
  CKpiItem item;
  // Gives the same object each time a key returns, so the repeated "b" in the third interval
  // enters one value twice and is listed once.
  auto valueOf = [&](const std::string& key) {
    auto& slot = (*item.GetDimension2KpiValues())[key];
    if (!slot) {
      slot = new SDimValue2KpiValue;
      slot->m_key = key;
    }
    return slot;
  };
  for (size_t i = 0; i < intervals.size(); ++i) {
    for (const std::string& key : intervals[i].entered) item.EnterInterval(valueOf(key));
    std::string keys;
    for (const SDimValue2KpiValue* value : item.GetCurrTickDimension2KpiValues()) keys += value->m_key + " ";
    EXPECT_EQ(keys, intervals[i].expected) << "interval " << i;
    // Must follow the reading of the list and precede the next interval: without it the fourth
    // interval would still list a and c besides "b d ".
    item.ClearCurrTickDimValues();
  }
}

}  // namespace
