/*
 * Checks the view builder's overview and tree column lists and its colour rules: the default
 * lists, adding, replacing and naming columns, and which rule gives a row its colours. The builder
 * hands out pointers to its own lists, so a test fetches them once and sees them change after
 * later calls. The colour tests share five frames added in SetUp; Rule adds a rule to the builder
 * and Colours asks for the row of each frame, so the effect is checked through GetMoViewInfo and
 * not by looking at the rule list alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "presenter/decviewbuilder.h"
#include "testing/protocols/default_stack.h"
#include "view_fixture.h"

namespace {

using namespace view_fixture;
using Texts = std::vector<std::string>;

// The column starts zeroed, so its name is empty until a test sets it or asks the builder for it.
// The three ids matter for IE columns, type 3; for the others most tests leave them at 0.
_SMoColumn Mo(uint32_t type, uint32_t stack = 0, uint32_t protocol = 0, uint32_t ie = 0) {
  _SMoColumn c{};
  c.type = type;
  c.stackId = stack;
  c.protocolId = protocol;
  c.ieId = ie;
  c.enabled = 1;
  return c;
}

_SMtColumn Mt(uint32_t type, bool shown) {
  _SMtColumn c{};
  c.type = type;
  c.enabled = 1;
  c.shown = shown;
  return c;
}

using Columns = BuilderTest;

TEST_F(Columns, DefaultLists) {
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  builder->GetMtMoColumnInfoRef(mo, mt);
  ASSERT_EQ(mo->size(), 4u);
  // Type 3 is missing from the defaults: an IE column needs a protocol and an IE to point at, so
  // it exists once someone adds it.
  const std::pair<uint32_t, const char*> overview[] = {
      {0, "Message No."}, {1, "Time Stamp"}, {2, "Last Message"}, {4, "Last Protocol"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*mo)[i]->type, overview[i].first);
    EXPECT_STREQ((*mo)[i]->name, overview[i].second);
    EXPECT_EQ((*mo)[i]->enabled, 1);
  }
  const char* names[] = {"Message Tree",  "Value",       "Comments",   "Decimal Value",    "Bin Value",
                         "Internal Name", "Internal ID", "Context ID", "Parent Context ID"};
  ASSERT_EQ(mt->size(), 9u);
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ((*mt)[i]->type, i);
    EXPECT_STREQ((*mt)[i]->name, names[i]);
    EXPECT_EQ((*mt)[i]->enabled, 1);
    // Enabled and shown are separate flags: all nine tree columns are enabled, but types 5 to 8
    // start hidden.
    EXPECT_EQ((*mt)[i]->shown, i <= 4 ? 1 : 0);
  }
  std::vector<CMOColorCfg*>* rules = nullptr;
  EXPECT_EQ(builder->GetMOColorCfgList(rules), 0);
  EXPECT_TRUE(rules->empty());
}

TEST_F(Columns, AddingEqualOverviewColumnsFails) {
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  builder->GetMtMoColumnInfoRef(mo, mt);
  // The cases build on each other and must stay in this order, since a repeat fails because of the
  // entry added before it. IE columns are equal when stack, protocol and IE all agree. For other
  // types the type alone decides, which is why the time stamp with ids 9, 9, 9 still collides with
  // the default one.
  struct Case {
    const char* what;
    _SMoColumn column;
    int result;
  } cases[] = {
      {"an IE column", Mo(3, 0, 1, 7), 0},
      {"the same IE column again", Mo(3, 0, 1, 7), -1},
      {"the same IE in another stack", Mo(3, 1, 1, 7), 0},
      {"another IE", Mo(3, 0, 1, 6), 0},
      {"another protocol", Mo(3, 0, 0, 7), 0},
      {"a second time stamp", Mo(1, 9, 9, 9), -1},
      {"a second frame number", Mo(0), -1},
      {"an unknown type", Mo(9), 0},
      {"that unknown type again", Mo(9, 1, 2, 3), -1},
  };
  // Counts up with each accepted column: 4 defaults and 5 accepted cases end at 9. Checking the
  // size after each case also shows that a refused column was not added.
  size_t expected = mo->size();
  for (const Case& c : cases) {
    EXPECT_EQ(builder->AddMoColumn(c.column), c.result) << c.what;
    if (c.result == 0) ++expected;
    EXPECT_EQ(mo->size(), expected) << c.what;
  }
  // Removing is not offered: nothing changes.
  EXPECT_EQ(builder->DelMoColumn((*mo)[0]), 0);
  EXPECT_EQ(builder->DelMtColumn((*mt)[0]), 0);
  EXPECT_EQ(mo->size(), expected);
  EXPECT_EQ(mt->size(), 9u);
  // Tree columns have no such check for equals: type 1 is already in the list and is still
  // accepted, so the size goes from 9 to 10.
  EXPECT_EQ(builder->AddMtColumn(Mt(1, true)), 0);
  EXPECT_EQ(mt->size(), 10u);
}

TEST_F(Columns, ApplyingNewLists) {
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  builder->GetMtMoColumnInfoRef(mo, mt);

  // The builder's own list handed back, reordered: copies replace the originals.
  std::vector<_SMoColumn*> reordered{(*mo)[3], (*mo)[0]};
  // The pointers passed in belong to the list being replaced, so the builder must copy the columns
  // before it lets go of the old ones. The names read back below would be wrong otherwise.
  EXPECT_EQ(builder->ApplyNewMoColumn(&reordered), 0);
  ASSERT_EQ(mo->size(), 2u);
  EXPECT_STREQ((*mo)[0]->name, "Last Protocol");
  EXPECT_STREQ((*mo)[1]->name, "Message No.");
  // A null list counts as an empty one and clears the overview columns.
  EXPECT_EQ(builder->ApplyNewMoColumn(nullptr), 0);
  EXPECT_TRUE(mo->empty());

  // An empty tree list leaves the columns that were not shown.
  std::vector<_SMtColumn*> none;
  EXPECT_EQ(builder->ApplyNewMtColumn(&none), 0);
  Texts names;
  for (const _SMtColumn* c : *mt) names.emplace_back(c->name);
  EXPECT_EQ(names, (Texts{"Internal Name", "Internal ID", "Context ID", "Parent Context ID"}));

  _SMtColumn tree = Mt(0, true), value = Mt(1, true);
  builder->GetMtColumnName(&tree);
  builder->GetMtColumnName(&value);
  std::vector<_SMtColumn*> shown{&value, &tree};
  // The given columns come first, in the order given, and the four hidden ones follow them, so the
  // list holds six.
  EXPECT_EQ(builder->ApplyNewMtColumn(&shown), 0);
  names.clear();
  for (const _SMtColumn* c : *mt) names.emplace_back(c->name);
  EXPECT_EQ(names, (Texts{"Value", "Message Tree", "Internal Name", "Internal ID", "Context ID",
                          "Parent Context ID"}));
  // The builder keeps a copy, not the caller's object; value and tree are locals that end with
  // this test.
  EXPECT_NE((*mt)[0], &value);
}

TEST_F(Columns, ColumnNames) {
  // The IE cases walk down the fallbacks: the unique name, then the comments, then a fixed text
  // that ends in a space. An unknown node or stack gets the same fixed text and the call still
  // returns 0.
  struct Case {
    const char* what;
    _SMoColumn column;
    const char* name;
  } cases[] = {
      {"frame number", Mo(0), "Message No."},
      {"time stamp", Mo(1), "Time Stamp"},
      {"last message", Mo(2), "Last Message"},
      {"last protocol", Mo(4), "Last Protocol"},
      {"IE with a unique name", Mo(3, 0, demo::kBody, demo::kAddr), "Body.addr"},
      {"IE with comments only", Mo(3, 0, demo::kLead, demo::kLeadTag), "a tag"},
      {"IE with neither", Mo(3, 0, demo::kLead, demo::kLeadPayload), "internal name not defined "},
      {"IE of an unknown node", Mo(3, 0, demo::kLead, 999), "internal name not defined "},
      {"IE of an unknown stack", Mo(3, 9, demo::kLead, demo::kLeadType), "internal name not defined "},
      {"IE of the default stack", Mo(3, 1, testing_support::default_stack::kUdp, 6), "UDPHeader.dst_port"},
  };
  for (Case& c : cases) {
    // The old name shows that the call really writes: without it, a name left untouched could not
    // be told from one set.
    std::strcpy(c.column.name, "old");
    EXPECT_EQ(builder->GetMoColumnName(&c.column), 0);
    EXPECT_STREQ(c.column.name, c.name) << c.what;
  }
  // A type with no name of its own leaves the text as it was, for overview columns here and for
  // tree columns below.
  _SMoColumn other = Mo(7);
  std::strcpy(other.name, "kept");
  builder->GetMoColumnName(&other);
  EXPECT_STREQ(other.name, "kept");
  EXPECT_EQ(builder->GetMoColumnName(nullptr), -1);

  _SMtColumn mt = Mt(3, true);
  builder->GetMtColumnName(&mt);
  EXPECT_STREQ(mt.name, "Decimal Value");
  _SMtColumn unknown = Mt(12, true);
  std::strcpy(unknown.name, "kept");
  builder->GetMtColumnName(&unknown);
  EXPECT_STREQ(unknown.name, "kept");
}

// Fixture of five frames, numbered 0 to 4 to match what Colours asks for. They differ in the
// protocols they hold, in the value of the code IE and in their stack, so each rule picks out a
// different set of them.
struct ColourRules : BuilderTest {
  void SetUp() override {
    BuilderTest::SetUp();
    source.Add(Frame(DemoBytes(2), 0, 0));  // Lead -> Body, reply
    source.Add(Frame(DemoBytes(1), 0, 1));  // Lead -> Body, request
    std::vector<uint8_t> toBare = DemoBytes();
    toBare[1] = 2;
    source.Add(Frame(toBare, 0, 2));                            // Lead -> Bare
    source.Add(Frame(testing_support::BuildPacket({}), 1, 3));  // the default stack
    source.Add(Frame(DemoBytes(2), 5, 4));                      // not decoded
  }
  // The rule is in the builder's list as soon as it is created, and the fields are filled in
  // afterwards through the returned pointer. The background is the text colour plus 1, so a mix-up
  // of the two would show: 0x10 goes with 0x11.
  CMOColorCfg* Rule(uint32_t protocol, uint32_t ie, const char* target, uint32_t colour, uint32_t stack = 0) {
    CMOColorCfg* r = builder->CreateMOColorCfg();
    r->sourceType = MO_COLOR_SOURCE_STACK;
    r->stackId = stack;
    r->protocolId = protocol;
    r->ieId = ie;
    std::strncpy(r->targetValue, target, sizeof r->targetValue - 1);
    r->textColour = colour;
    r->backgroundColour = colour + 1;
    r->bold = 1;
    return r;
  }
  // The text colour of each of the five frames.
  std::vector<uint32_t> Colours() {
    std::vector<uint32_t> out;
    for (uint64_t n = 0; n < 5; ++n) {
      _SMoColumnInfo* row = nullptr;
      EXPECT_EQ(builder->GetMoViewInfo(n, row), 0);
      // The colour is taken before the next call, which reuses the memory of the row.
      out.push_back(row != nullptr ? row->textColour : 0);
    }
    return out;
  }
  static constexpr uint32_t D = MO_DEFAULT_TEXT_COLOUR;
};

TEST_F(ColourRules, ProtocolRuleColoursEveryFrameOfItsStackWithTheProtocol) {
  CMOColorCfg* body = Rule(demo::kBody, MO_NO_ID, "", 0x10);
  // Frames 0 and 1 hold Body. Frame 2 goes from Lead to Bare, and frames 3 and 4 are of other
  // stacks, so these three keep the default.
  EXPECT_EQ(Colours(), (std::vector<uint32_t>{0x10, 0x10, D, D, D}));
  _SMoColumnInfo* row = nullptr;
  ASSERT_EQ(builder->GetMoViewInfo(0, row), 0);
  EXPECT_EQ(row->rule, body);
  EXPECT_EQ(row->backgroundColour, 0x11u);
  EXPECT_EQ(row->bold, 1);
  // A row without a match must be back at the defaults, with nothing left over from the coloured
  // row before it.
  ASSERT_EQ(builder->GetMoViewInfo(2, row), 0);
  EXPECT_EQ(row->rule, nullptr);
  EXPECT_EQ(row->backgroundColour, MO_DEFAULT_BACKGROUND_COLOUR);
  EXPECT_EQ(row->bold, 0);
}

TEST_F(ColourRules, IeRuleColoursFramesWhoseTextEqualsItsTarget) {
  Rule(demo::kBody, demo::kCode, "reply", 0x20);
  Rule(demo::kBody, demo::kName, "www.example.com", 0x30);
  Rule(demo::kBody, demo::kCode, "Reply", 0x40);  // case counts
  // Frame 0 matches the reply rule and then the name rule, which comes later and wins. Frame 1
  // matches by name alone, and "Reply" matches neither.
  EXPECT_EQ(Colours(), (std::vector<uint32_t>{0x30, 0x30, D, D, D}));
  // Added last, this rule overrides the name rule for frame 1, the request, and leaves frame 0 at
  // 0x30.
  Rule(demo::kBody, demo::kCode, "request", 0x50);
  EXPECT_EQ(Colours(), (std::vector<uint32_t>{0x30, 0x50, D, D, D}));
}

TEST_F(ColourRules, LastMatchingRuleWins) {
  Rule(demo::kLead, MO_NO_ID, "", 0x60);
  CMOColorCfg* reply = Rule(demo::kBody, demo::kCode, "reply", 0x70);
  // Lead is in frames 0 to 2, so the first rule colours all three, and the reply rule then
  // replaces the colour of frame 0.
  EXPECT_EQ(Colours(), (std::vector<uint32_t>{0x70, 0x60, 0x60, D, D}));
  // Deleting the later rule lets the earlier one show again.
  EXPECT_EQ(builder->DeleteMOColorCfg(reply), 0);
  EXPECT_EQ(Colours(), (std::vector<uint32_t>{0x60, 0x60, 0x60, D, D}));
}

// Each rule here breaks one condition of a match and has its own colour, so a wrong result names
// the rule that let it through.
TEST_F(ColourRules, RulesThatNeverMatch) {
  CMOColorCfg* other = Rule(demo::kBody, MO_NO_ID, "", 0x80);
  other->sourceType = 1;
  Rule(MO_NO_ID, MO_NO_ID, "", 0x81);
  Rule(demo::kBody, demo::kCode, "", 0x82);       // no target
  Rule(demo::kBody, demo::kTail + 1, "x", 0x83);  // an IE without a value
  Rule(demo::kBody, MO_NO_ID, "", 0x84, 3);       // a stack the frames do not have
  Rule(77, MO_NO_ID, "", 0x85);                   // a protocol the stack does not have
  EXPECT_EQ(Colours(), (std::vector<uint32_t>{D, D, D, D, D}));
  // The default stack's rule colours its frame only.
  Rule(testing_support::default_stack::kUdp, MO_NO_ID, "", 0x90, 1);
  // The rules above are still in the list; frame 3 changes because the new rule names stack 1 and
  // a protocol that this frame holds.
  EXPECT_EQ(Colours(), (std::vector<uint32_t>{D, D, D, 0x90, D}));
}

TEST_F(ColourRules, RuleList) {
  CMOColorCfg* fresh = builder->CreateMOColorCfg();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->sourceType, 0u);
  EXPECT_EQ(fresh->protocolId, 0u);
  EXPECT_EQ(fresh->ieId, 0u);
  EXPECT_TRUE(fresh->protocolName.empty());
  EXPECT_STREQ(fresh->targetValue, "");
  EXPECT_EQ(fresh->bold, 0);
  EXPECT_EQ(fresh->textColour, 0u);

  CMOColorCfg* a = Rule(demo::kBody, demo::kCode, "reply", 1);
  a->protocolName = "Body";
  // The probe is a copy at another address, so IsExisted has to compare contents and not pointers.
  CMOColorCfg probe = *a;
  probe.textColour = 99;  // colours, flags and the link id are not compared
  probe.logicalLinkId = 5;
  EXPECT_TRUE(builder->IsExisted(probe));
  // Each case changes one compared field of a new copy, so a failure points at the field that the
  // comparison missed. The lambdas capture nothing, which lets them convert to plain function
  // pointers.
  struct Case {
    const char* what;
    void (*change)(CMOColorCfg&);
  } cases[] = {
      {"stack", [](CMOColorCfg& r) { r.stackId = 1; }},
      {"protocol", [](CMOColorCfg& r) { r.protocolId = 0; }},
      {"IE", [](CMOColorCfg& r) { r.ieId = MO_NO_ID; }},
      {"protocol name", [](CMOColorCfg& r) { r.protocolName = "Lead"; }},
      {"target", [](CMOColorCfg& r) { std::strcpy(r.targetValue, "request"); }},
      {"source type", [](CMOColorCfg& r) { r.sourceType = 1; }},
  };
  for (const Case& c : cases) {
    CMOColorCfg changed = *a;
    c.change(changed);
    EXPECT_FALSE(builder->IsExisted(changed)) << c.what;
  }
  // Targets that fill all 64 characters compare over those 64.
  std::memset(a->targetValue, 'z', sizeof a->targetValue);
  CMOColorCfg full = *a;
  EXPECT_TRUE(builder->IsExisted(full));

  std::vector<CMOColorCfg*>* rules = nullptr;
  builder->GetMOColorCfgList(rules);
  // Rules are listed in the order of their creation, the order in which they are applied to a row.
  EXPECT_EQ(*rules, (std::vector<CMOColorCfg*>{fresh, a}));
  // This rule was not made by the builder, so deleting it must fail and leave the list alone.
  CMOColorCfg stranger;
  EXPECT_EQ(builder->DeleteMOColorCfg(&stranger), -1);
  EXPECT_EQ(builder->DeleteMOColorCfg(nullptr), -1);
  EXPECT_EQ(rules->size(), 2u);
  EXPECT_EQ(builder->DeleteMOColorCfg(fresh), 0);
  EXPECT_EQ(*rules, (std::vector<CMOColorCfg*>{a}));
  // The rule is already gone, so the builder has to look the pointer up in its list without
  // reading through it.
  EXPECT_EQ(builder->DeleteMOColorCfg(fresh), -1);
}

}  // namespace
