// The filter set as the editor and the session use it: names in byte order, the results of its
// operations on known and unknown names, the decision over several filters (OR) and conditions
// (AND), and the process-wide instance numbers.

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "exports.h"
#include "sieve/filter.h"
#include "sieve/jexfilter.h"
#include "sieve_fixture.h"
#include "testing/delete_with.h"
#include "testing/frame_record.h"
#include "testing/gtest/xml_environment.h"

namespace {

using namespace sieve_fixture;
using testing_support::Owned;

// Returns the names as a copy, so a result taken earlier is not affected by later changes to the
// set.
std::list<std::string> Names(IJex_Filter& set) {
  std::list<std::string> names;
  EXPECT_EQ(set.GetFilterNameList(&names), 0);
  return names;
}

// Names are created out of order, and the expected list follows their byte values: W is 0x57, the
// underscore 0x5F, a 0x61 and w 0x77. The name starting with 0xC3 comes last only if bytes compare
// as unsigned. The empty name is valid and sorts first, and "web" precedes the longer "web_0".
TEST(FilterSet, NamesAreKeptInByteOrder) {
  Owned<IJex_Filter> set(CreateJexFilter());
  for (const char* name : {"web", "Web", "\xC3\xA9t\xC3\xA9", "_x", "a", "web_0", ""})
    EXPECT_EQ(set->CreateOneFilter(name), 0) << name;
  EXPECT_EQ(Names(*set), (std::list<std::string>{"", "Web", "_x", "a", "web", "web_0", "\xC3\xA9t\xC3\xA9"}));
}

// The steps build on one another: the filter "a" made at the start is disabled, filled, emptied in
// part and finally deleted.
TEST(FilterSet, OperationsOnKnownAndUnknownNames) {
  Owned<IJex_Filter> set(CreateJexFilter());
  EXPECT_EQ(set->CreateOneFilter("a"), 0);
  EXPECT_EQ(set->CreateOneFilter("a"), -1) << "a second filter of the same name";
  EXPECT_EQ(set->CreateOneFilter(nullptr), -1);
  EXPECT_TRUE(set->GetFilterEnableStatus("a")) << "a new filter is enabled";

  EXPECT_EQ(set->EnableFilter("a", false), 0);
  EXPECT_FALSE(set->GetFilterEnableStatus("a"));
  EXPECT_EQ(set->EnableFilter("nosuch", true), 0) << "enabling an unknown filter is not an error";
  // An unknown name reads the same as a disabled filter, so this status cannot tell whether a
  // filter exists.
  EXPECT_FALSE(set->GetFilterEnableStatus("nosuch"));
  EXPECT_FALSE(set->GetFilterEnableStatus(nullptr));

  std::list<CMidFltElement*>* list = nullptr;
  std::string unknown = "nosuch";
  EXPECT_EQ(set->GetFilterElemList(unknown, list), -1);
  EXPECT_EQ(set->CreateOneFilterElement("nosuch"), nullptr);
  EXPECT_EQ(set->CreateOneFilterElement(nullptr), nullptr);

  std::string a = "a";
  CMidFltElement* first = set->CreateOneFilterElement("a");
  CMidFltElement* second = set->CreateOneFilterElement("a");
  ASSERT_EQ(set->GetFilterElemList(a, list), 0);
  EXPECT_EQ(*list, (std::list<CMidFltElement*>{first, second})) << "the filter's own list, in creation order";

  EXPECT_EQ(set->DelOneFilterElement("nosuch", first), 0) << "an unknown filter is not an error";
  EXPECT_EQ(set->DelOneFilterElement("a", first), 0);
  // The pointer fetched before the deletion shows the change without a new call, which proves it
  // refers to the live list and not to a copy.
  EXPECT_EQ(*list, (std::list<CMidFltElement*>{second}));
  // The pointer serves only as a value to look up here; the condition behind it must not be read
  // after its deletion.
  EXPECT_EQ(set->DelOneFilterElement("a", first), -1) << "a condition the filter no longer holds";

  EXPECT_EQ(set->DelOneFilter("nosuch"), -1);
  EXPECT_EQ(set->DelOneFilter(nullptr), -1);
  // The filter still holds its second condition, so a filter need not be emptied before it is
  // deleted. The list pointer must not be used from here on.
  EXPECT_EQ(set->DelOneFilter("a"), 0);
  EXPECT_TRUE(Names(*set).empty());
}

// The zero type matters: the decision ignores a condition until its type is set, so a condition
// just added does not make its filter reject frames.
TEST(FilterSet, ANewConditionIsEmptyAndEnabled) {
  Owned<IJex_Filter> set(CreateJexFilter());
  set->CreateOneFilter("a");
  const CMidFltElement* e = set->CreateOneFilterElement("a");
  ASSERT_NE(e, nullptr);
  for (int32_t v : {e->flt_type, e->stk_id, e->protocol_id, e->ie_id, e->flt_alg, e->flt_msg_data_match_type,
                    e->value_from, e->value_to})
    EXPECT_EQ(v, 0);
  EXPECT_TRUE(e->stk_name.empty() && e->protocol_name.empty() && e->ie_name.empty());
  EXPECT_TRUE(e->value_long.empty() && e->value_string.empty() && e->value_oct.empty());
  EXPECT_EQ(e->cti_node, nullptr);
  EXPECT_EQ(e->enabled, 1);
}

// The filter is given a condition and disabled first, so that both must survive the rename to be
// found under the new name.
TEST(FilterSet, RenamingKeepsConditionsAndRefusesATakenName) {
  Owned<IJex_Filter> set(CreateJexFilter());
  set->CreateOneFilter("a");
  set->CreateOneFilter("b");
  CMidFltElement* e = set->CreateOneFilterElement("a");
  set->EnableFilter("a", false);

  std::string a = "a", b = "b", c = "c", nosuch = "nosuch";
  EXPECT_EQ(set->UpdateFilterName(a, b), -1);
  EXPECT_EQ(Names(*set), (std::list<std::string>{"a", "b"})) << "both filters stay";
  EXPECT_EQ(set->UpdateFilterName(nosuch, c), -1);
  // The check for a taken name must leave out the filter itself, or this would fail like the
  // rename to "b".
  EXPECT_EQ(set->UpdateFilterName(a, a), 0) << "a filter keeps its own name";

  EXPECT_EQ(set->UpdateFilterName(a, c), 0);
  EXPECT_EQ(Names(*set), (std::list<std::string>{"b", "c"}));
  std::list<CMidFltElement*>* list = nullptr;
  ASSERT_EQ(set->GetFilterElemList(c, list), 0);
  // Comparing pointers shows that the condition itself moved along. An editor holding it may go on
  // using it after a rename.
  EXPECT_EQ(*list, (std::list<CMidFltElement*>{e}));
  EXPECT_FALSE(set->GetFilterEnableStatus("c"));
  EXPECT_EQ(set->CreateOneFilter("a"), 0) << "the old name is free again";
}

TEST(FilterSet, IdAndInterfaces) {
  Owned<IJex_Filter> first(CreateJexFilter());
  Owned<IJex_Filter> second(CreateJexFilter());
  uint64_t id = 0;
  uint32_t a = 0, b = 0;
  EXPECT_EQ(first->GetId(&id, &a), 0);
  EXPECT_EQ(id, 0x67BF6D62A34148F5ull);
  second->GetId(&id, &b);
  EXPECT_EQ(b, a + 1) << "one process-wide count of the sets made";

  // Both outputs start with non-zero values so that clearing them is visible. The set clears them
  // on failure, while the filter node leaves them as they were.
  void* out = &id;
  uint8_t flag = 7;
  EXPECT_EQ(first->QueryInterface(0x67BF6D62A34148F5ull, &out, &flag), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(flag, 0);
}

// The child process of the threadsafe style starts anew, so sets made by earlier tests do not
// count, and the exit code carries the instance number back.
TEST(FilterSet, TheFirstSetOfAProcessIsInstanceZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        uint64_t id = 0;
        uint32_t instance = 99;
        IJex_Filter* set = CreateJexFilter();
        set->GetId(&id, &instance);
        set->Release();
        std::exit(int(instance));
      },
      ::testing::ExitedWithCode(0), "");
}

// The decision of a set over one decoded Sift frame (3-bit value 7): filters with conditions that
// hold ("yes") or fail ("no").
struct SetCase {
  // One row of the decision table; the text is printed when the row fails.
  const char* shows;
  struct Filter {
    const char* name;
    bool enabled;
    std::vector<const char*> conditions;  // "yes", "no", or "ignored" (type 0, would fail)
  };
  std::vector<Filter> filters;
  bool passes;
};

// One holding filter is enough, but inside a filter one failing condition is too many: A with "no"
// and B with "yes" pass, while a single filter with "yes" and "no" rejects. A filter with nothing
// to test holds, yet a set with no enabled filter passes nothing.
const SetCase kSetCases[] = {
    {"an empty set lets nothing pass", {}, false},
    {"a set without an enabled filter lets nothing pass", {{"a", false, {"yes"}}, {"b", false, {}}}, false},
    {"an enabled filter without conditions lets every frame pass", {{"a", true, {}}}, true},
    {"an enabled filter with only conditions of other types passes", {{"a", true, {"ignored"}}}, true},
    {"conditions of other types are ignored", {{"a", true, {"ignored", "yes"}}}, true},
    {"all conditions must hold", {{"a", true, {"yes", "no"}}}, false},
    {"the first failing condition rejects", {{"a", true, {"no", "yes"}}}, false},
    {"A fails, B holds: the frame passes", {{"A", true, {"no"}}, {"B", true, {"yes"}}}, true},
    {"a disabled filter that holds does not count", {{"A", true, {"no"}}, {"B", false, {"yes"}}}, false},
    {"two holding filters", {{"A", true, {"yes"}}, {"B", true, {"yes", "yes"}}}, true},
};

TEST(FilterSet, DecisionOverFiltersAndConditions) {
  SiftTree tree;
  // The tree is decoded from these bytes in place, so the record is a named variable that lives as
  // long as the message.
  Bytes record = testing_support::FrameRecord(SiftFrame{}.Encode());
  PipeMessage msg(record, tree.Decode(reinterpret_cast<_SFrame*>(record.data())));
  for (const SetCase& c : kSetCases) {
    Owned<IJex_Filter> set(CreateJexFilter());
    for (const SetCase::Filter& f : c.filters) {
      ASSERT_EQ(set->CreateOneFilter(f.name), 0);
      set->EnableFilter(f.name, f.enabled);
      for (std::string_view kind : f.conditions) {
        CMidFltElement* e = set->CreateOneFilterElement(f.name);
        // An ignored condition gets the value 8, which would fail against the frame's 7. A row
        // that passes with one therefore shows that it was skipped and not that it matched.
        e->flt_type = kind == "ignored" ? 0 : FLT_TYPE_IE;
        e->ie_id = sift::kThree;
        e->value_long = {kind == "yes" ? 7 : 8};
      }
    }
    // The set is asked directly, without a node, and the same decoded message serves all rows.
    EXPECT_EQ(set->ProcessFrame(msg.Wrapper()), c.passes) << c.shows;
  }
}

}  // namespace
