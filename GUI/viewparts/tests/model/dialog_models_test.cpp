// The models behind the column, go-to and colour-theme dialogs, without widgets.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "viewparts/colorthememodel.h"
#include "viewparts/columncfgmodel.h"
#include "viewparts/msgnumber.h"

namespace {

// The record starts zeroed and at most size - 1 bytes are copied, so the name always ends in a
// zero byte; a longer name is cut off.
_SMoColumn Mo(uint32_t type, const char* name, uint8_t enabled = 1) {
  _SMoColumn c{};
  c.type = type;
  std::strncpy(c.name, name, sizeof c.name - 1);
  c.enabled = enabled;
  return c;
}

// Built like the overview column above. Passing 0 for shown makes a hidden column, which is still
// enabled.
_SMtColumn Mt(uint32_t type, const char* name, uint8_t shown = 1) {
  _SMtColumn c{};
  c.type = type;
  std::strncpy(c.name, name, sizeof c.name - 1);
  c.enabled = 1;
  c.shown = shown;
  return c;
}

template <class T>
std::vector<T*> Pointers(std::vector<T>& columns) {
  // The pointers lead into the given vector, so they hold only as long as it lives and does not
  // grow.
  std::vector<T*> out;
  for (T& c : columns) out.push_back(&c);
  return out;
}

template <class Model>
std::vector<std::string> Names(const Model& model) {
  // Reads through Count and At, so the result is the rows the model offers, in their current
  // order, and not the builder's list.
  std::vector<std::string> names;
  for (size_t i = 0; i < model.Count(); ++i) names.emplace_back(model.At(i).name);
  return names;
}

using Names_t = std::vector<std::string>;

// The builder's records are declared before the model, since the model is constructed from
// pointers to them. Row 2 is the only IE column; the other rows are fixed columns that cannot be
// removed.
struct MoColumns : ::testing::Test {
  std::vector<_SMoColumn> builder{Mo(MO_COLUMN_FRAME_NO, "No."), Mo(MO_COLUMN_TIME_STAMP, "Time"),
                                  Mo(MO_COLUMN_IE_VALUE, "ip.src"), Mo(MO_COLUMN_LAST_MESSAGE, "Message"),
                                  Mo(MO_COLUMN_LAST_PROTOCOL, "Protocol")};
  MoColumnCfgModel model{Pointers(builder)};
};

TEST_F(MoColumns, FixedCheckBoxesRefuseAndOthersFollowTheClick) {
  struct Case {
    size_t row;
    std::optional<bool> given;
    bool accepted;
    uint8_t enabledAfter;
  };
  // All cases run on one model, so each starts from the state the previous one left: row 2 goes
  // from 1 to 0 by toggling and back to 1 by the state given. Without a given state the click
  // toggles.
  const Case cases[] = {
      {0, std::nullopt, false, 1},  // message number stays on
      {1, false, false, 1},         // time stamp stays on even when told
      {2, std::nullopt, true, 0},   // toggled
      {2, true, true, 1},           // the state the click carries
      {3, false, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model.Click(c.row, true, c.given), c.accepted) << "row " << c.row;
    EXPECT_EQ(model.At(c.row).enabled, c.enabledAfter) << "row " << c.row;
  }
  // The builder's own records are untouched: the dialog works on copies.
  EXPECT_EQ(builder[2].enabled, 1);
}

TEST_F(MoColumns, ModifiedByClicksAndMovesButNotByRefusals) {
  EXPECT_FALSE(model.Click(0, true, std::nullopt));
  EXPECT_FALSE(model.MoveUp(0));
  EXPECT_FALSE(model.MoveDown(4));
  EXPECT_FALSE(model.IsModified());
  // Even the fixed row 0 accepts a click outside its check box, and this counts as a change
  // although no column was switched.
  EXPECT_TRUE(model.Click(0, false, std::nullopt));  // a click beside the check box
  EXPECT_TRUE(model.IsModified());
}

TEST_F(MoColumns, MovesSwapNeighbours) {
  // The first move swaps rows 0 and 1, the second swaps rows 3 and 4. Row 2 stays where it is.
  EXPECT_TRUE(model.MoveUp(1));
  EXPECT_TRUE(model.MoveDown(3));
  EXPECT_EQ(Names(model), (Names_t{"Time", "No.", "ip.src", "Protocol", "Message"}));
  EXPECT_FALSE(model.MoveUp(5));  // no such row
}

TEST_F(MoColumns, OnlyIeColumnsAreRemoved) {
  // A refused removal must also leave the model unmodified, which is checked before the one
  // allowed removal.
  for (size_t row : {0u, 1u, 3u, 4u}) EXPECT_FALSE(model.Remove(row)) << row;
  EXPECT_FALSE(model.IsModified());
  EXPECT_TRUE(model.MayRemove(2));
  EXPECT_TRUE(model.Remove(2));
  EXPECT_EQ(Names(model), (Names_t{"No.", "Time", "Message", "Protocol"}));
  EXPECT_TRUE(model.IsModified());
  EXPECT_EQ(model.List().size(), 4u);
}

// Six columns, of which two are hidden, so the model starts with four rows. The second constructor
// argument is the access code setting.
struct MtColumns : ::testing::Test {
  std::vector<_SMtColumn> builder{Mt(MT_COLUMN_TREE, "Message Tree"),
                                  Mt(MT_COLUMN_VALUE, "Value"),
                                  Mt(MT_COLUMN_INTERNAL_NAME, "Internal Name", 0),
                                  Mt(MT_COLUMN_COMMENTS, "Comments"),
                                  Mt(MT_COLUMN_CONTEXT_ID, "Context ID", 0),
                                  Mt(MT_COLUMN_DECIMAL_VALUE, "Hex")};
  MtColumnCfgModel model{Pointers(builder), "plumtak"};

  void Type(const std::string& text) {
    for (char c : text) model.Type(c);
  }
};

TEST_F(MtColumns, OffersOnlyShownColumnsAndKeepsTheTreeFirst) {
  EXPECT_EQ(Names(model), (Names_t{"Message Tree", "Value", "Comments", "Hex"}));
  EXPECT_FALSE(model.Click(0, true, false));  // the tree column stays on
  // Rows 1 and 0 may not swap from either side, and the last row, 3, has nothing below it.
  EXPECT_FALSE(model.MoveUp(1));              // nothing moves above the tree column
  EXPECT_FALSE(model.MoveDown(0));
  EXPECT_FALSE(model.MoveDown(3));
  EXPECT_FALSE(model.IsModified());
  EXPECT_TRUE(model.MoveUp(2));
  EXPECT_EQ(Names(model), (Names_t{"Message Tree", "Comments", "Value", "Hex"}));
  EXPECT_TRUE(model.IsModified());
}

TEST_F(MtColumns, AccessCodeAddsEachHiddenColumnOnce) {
  Type("plumta");
  // Six of the seven characters are not enough: the count stays at 4 and nothing counts as
  // changed. The seventh brings it to 6.
  EXPECT_EQ(model.Count(), 4u);
  EXPECT_FALSE(model.IsModified());
  EXPECT_TRUE(model.Type('k'));
  // The hidden columns come after the shown ones, in the builder's order, and not at the places
  // they have in the builder.
  EXPECT_EQ(Names(model),
            (Names_t{"Message Tree", "Value", "Comments", "Hex", "Internal Name", "Context ID"}));
  EXPECT_EQ(model.At(4).shown, 1);
  EXPECT_EQ(builder[2].shown, 0);  // the builder's record keeps its flag
  EXPECT_TRUE(model.IsModified());
  Type("plumtak");  // typing on, even the code again, adds nothing
  EXPECT_EQ(model.Count(), 6u);
}

TEST_F(MtColumns, OneWrongFirstCharacterNeverOpensTheHiddenMode) {
  // 8 and 7 characters make 15. The right code at the end does not help, since the text has to
  // match from its first character.
  Type("xplumtak");
  Type("plumtak");
  EXPECT_EQ(model.Count(), 4u);
  EXPECT_FALSE(model.Collecting());  // 15 characters collected: the rest is not looked at
  EXPECT_FALSE(model.Type('p'));
}

// A setting in the right form replaces the default code. One with a capital letter, a digit or
// another length is not accepted, and the default code then opens the hidden mode.
TEST_F(MtColumns, TheAccessCodeIsASettingOfSevenLowerCaseLetters) {
  struct Case {
    const char* setting;
    const char* opens;
  };
  const Case cases[] = {{"secretx", "secretx"},  {"Secretx", "plumtak"}, {"short", "plumtak"},
                        {"toolong1", "plumtak"}, {"", "plumtak"},        {"abc1efg", "plumtak"}};
  for (const Case& c : cases) {
    // A fresh model for each case, because typed characters add up and the hidden mode stays open.
    // The builder's records can be reused since the model works on copies.
    MtColumnCfgModel m(Pointers(builder), c.setting);
    for (const char* p = c.opens; *p; ++p) m.Type(*p);
    EXPECT_EQ(m.Count(), 6u) << c.setting;
  }
}

TEST(IntegerField, AcceptsOnlyWholeIntegers) {
  struct Case {
    const char* text;
    std::optional<long> value;
  };
  // Spaces around the number and a single sign are accepted. Text after the number, a space inside
  // it, a second sign or a fraction makes the whole field invalid, and so does a number too large
  // for long; it is not cut down to the limit.
  const Case cases[] = {{"500", 500},
                        {"  42 ", 42},
                        {"-3", -3},
                        {"+7", 7},
                        {"0", 0},
                        {"", std::nullopt},
                        {"  ", std::nullopt},
                        {"abc", std::nullopt},
                        {"12x", std::nullopt},
                        {"1 2", std::nullopt},
                        {"+-1", std::nullopt},
                        {"--1", std::nullopt},
                        {"3.5", std::nullopt},
                        {"99999999999999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseIntegerField(c.text), c.value) << '"' << c.text << '"';
}

/// The rules of a builder, counting what is done to them.
class Rules final : public IMOColorConfigInterface {
 public:
  // The list owns its rules: those not deleted through DeleteMOColorCfg are freed here.
  ~Rules() {
    for (CMOColorCfg* r : list) delete r;
  }
  std::vector<CMOColorCfg*> list;
  // Both counters count calls, including a deletion that finds no rule, so a sum of 0 proves that
  // the builder was left alone.
  int creates = 0, deletes = 0;

  CMOColorCfg* CreateMOColorCfg() override {
    ++creates;
    list.push_back(new CMOColorCfg);
    return list.back();
  }
  int DeleteMOColorCfg(CMOColorCfg* rule) override {
    ++deletes;
    // The rule is found by its address, not by its contents. The loop returns straight after the
    // erase, because the iterator is no longer valid then.
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == rule) {
        delete rule;
        list.erase(it);
        return 0;
      }
    return -1;
  }
  int GetMOColorCfgList(std::vector<CMOColorCfg*>*& out) override {
    // Gives out the address of the list itself, so the caller sees later additions and deletions
    // through the same pointer.
    out = &list;
    return 0;
  }
  // Always answers no, so the refusal of a duplicate in the tests below has to come from the
  // model's own entries.
  bool IsExisted(CMOColorCfg&) override { return false; }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const CMOColorCfg* r : list) names.push_back(r->protocolName);
    return names;
  }
};

CMOColorCfg Rule(uint32_t protocolId, const char* name) {
  CMOColorCfg r;
  r.sourceType = MO_COLOR_SOURCE_STACK;
  r.protocolId = protocolId;
  r.protocolName = name;
  r.ieId = MO_NO_ID;
  r.backgroundColour = 0xFFDCDC;
  r.textColour = 0x280A28;
  return r;
}

// Ethernet 0 <- IP 1 <- UDP 2 <- DNS 3, and TCP 4 on IP; 9 is not in the stack.
int Depth(uint32_t id) {
  // Depth counts the steps up from the root, so UDP and TCP share 2. An unknown id gets 0, the
  // same as the root.
  static const std::map<uint32_t, int> depth{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 2}};
  auto it = depth.find(id);
  return it == depth.end() ? 0 : it->second;
}

// Apply orders the rules by depth, so a protocol's rule follows those of the protocols beneath it.
// The order is stable: with depths 2, 3, 2, 0, 0 the two zeros come first in the order of adding,
// then TCP and UDP, then DNS.
TEST(ColorTheme, RulesComeAfterThoseOfTheirProtocolsAncestorsWhateverTheAddingOrder) {
  struct Case {
    std::vector<std::pair<uint32_t, const char*>> added;
    std::vector<std::string> applied;
  };
  const Case cases[] = {
      {{{3, "DNS"}, {1, "IP"}}, {"IP", "DNS"}},
      {{{1, "IP"}, {3, "DNS"}}, {"IP", "DNS"}},
      // Rules of one depth keep their order; one not in the stack counts as a root.
      {{{4, "TCP"}, {3, "DNS"}, {2, "UDP"}, {9, "Other"}, {0, "Ethernet"}},
       {"Other", "Ethernet", "TCP", "UDP", "DNS"}},
  };
  for (const Case& c : cases) {
    Rules rules;
    ColorThemeModel model(&rules);
    for (const auto& [id, name] : c.added)
      EXPECT_EQ(model.Add(Rule(id, name)), ColorThemeModel::AddResult::Added);
    EXPECT_TRUE(model.Apply(Depth));
    EXPECT_EQ(rules.Names(), c.applied);
    EXPECT_FALSE(model.IsModified());
  }
}

TEST(ColorTheme, ASecondRuleOfAProtocolIsRefused) {
  Rules rules;
  ColorThemeModel model(&rules);
  EXPECT_EQ(model.Add(Rule(1, "IP")), ColorThemeModel::AddResult::Added);
  CMOColorCfg other = Rule(1, "IP");
  // A different colour does not make it a different rule; the second one is refused and the first
  // entry stays.
  other.backgroundColour = 0x00FF00;
  EXPECT_EQ(model.Add(other), ColorThemeModel::AddResult::Duplicate);
  EXPECT_EQ(model.Entries().size(), 1u);
}

TEST(ColorTheme, ApplyWritesCopiesAndNothingWhenUnchanged) {
  Rules rules;
  *rules.CreateMOColorCfg() = Rule(2, "UDP");
  rules.list[0]->logicalLinkId = 7;
  rules.list[0]->bold = 1;
  // The rule made during set-up was counted too, so the counter is reset before the model is
  // watched.
  rules.creates = 0;
  ColorThemeModel model(&rules);
  ASSERT_EQ(model.Entries().size(), 1u);
  EXPECT_EQ(model.Entries()[0].rule.bold, 1);
  EXPECT_FALSE(model.Apply(Depth));  // nothing changed: the builder is left alone
  EXPECT_EQ(rules.creates + rules.deletes, 0);

  model.Add(Rule(1, "IP"));
  EXPECT_TRUE(model.Apply(Depth));
  // IP has depth 1 and UDP depth 2, so the new rule goes in front and the old one moves to index
  // 1.
  EXPECT_EQ(rules.Names(), (std::vector<std::string>{"IP", "UDP"}));
  EXPECT_EQ(rules.list[1]->bold, 1);
  EXPECT_EQ(rules.list[1]->logicalLinkId, 0u);  // not a field the copy carries
  // After Apply each entry has to point to the rule that now stands for it in the builder, since
  // the earlier rule object may have been deleted.
  EXPECT_EQ(model.Entries()[1].builderRule, rules.list[1]);
}

TEST(ColorTheme, DeletingTheOnlyRuleAndApplyingLeavesTheBuilderEmpty) {
  Rules rules;
  *rules.CreateMOColorCfg() = Rule(1, "IP");
  ColorThemeModel model(&rules);
  // Row 1 is one past the only entry, so the deletion is refused.
  EXPECT_FALSE(model.Delete(1));
  EXPECT_TRUE(model.Delete(0));
  EXPECT_TRUE(model.Entries().empty());
  EXPECT_EQ(rules.list.size(), 1u);  // only Apply touches the builder
  // An empty list is still a change to be written: Apply returns true and removes the last rule
  // from the builder.
  EXPECT_TRUE(model.Apply(Depth));
  EXPECT_TRUE(rules.list.empty());
  EXPECT_EQ(ColorThemeModel::SourceText(Rule(1, "IP")), "By Protocol/IP");
}

}  // namespace
