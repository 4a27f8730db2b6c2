#include "forgebench/qor1index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forgebench/qor1syntax.h"

namespace {

std::u16string U16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

void Colour(CQor1Index& index, Qor1LineKey line, std::string_view text) {
  TextBlockList blocks;
  qor1::ParseLine(0, line, U16(text), &blocks, index);
}

TEST(Qor1Index, DeclarationsEnterTheIndexWithTheirBase) {
  CQor1Index index;
  Colour(index, 0, "Msg ::= sequence {");
  Colour(index, 1, "  len decbyte;");
  Colour(index, 2, "  m Msg;");
  Colour(index, 3, "Ip ::= packet {");

  const SQor1Decl* msg = index.FindType("Msg");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->line, 0);
  EXPECT_EQ(msg->column, 0);
  EXPECT_EQ(msg->length, 3);
  EXPECT_EQ(msg->base, nullptr);  // "sequence" is built in

  const SQor1Decl* len = index.FindField("len");
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(len->base, nullptr);
  EXPECT_EQ(len->column, 2);

  const SQor1Decl* m = index.FindField("m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->base, msg);
  ASSERT_EQ(msg->members.count("m"), 1u);
  EXPECT_TRUE(index.HasType("Ip"));

  // Two position records per declaration line: the name and the type word.
  std::vector<SQor1Pos> positions = index.Positions(2);
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(positions[0], (SQor1Pos{2, 2, 1, "Msg", "m"}));
  EXPECT_EQ(positions[1], (SQor1Pos{2, 4, 3, "Msg", "m"}));
}

TEST(Qor1Index, GoToDefinitionFindsDeclaredNamesOnly) {
  CQor1Index index;
  Colour(index, 4, "Msg ::= sequence {");
  Colour(index, 5, "  len decbyte;");
  const SQor1Decl* msg = index.FindDefinition("Msg");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->line, 4);
  EXPECT_EQ(index.FindDefinition("len")->line, 5);
  EXPECT_EQ(index.FindDefinition("sequence"), nullptr);  // built in, no record
  EXPECT_EQ(index.FindDefinition("nothing"), nullptr);
}

TEST(Qor1Index, TheFirstDeclarationOfANameStays) {
  CQor1Index index;
  Colour(index, 1, "len decbyte;");
  Colour(index, 7, "len hexbyte;");
  EXPECT_EQ(index.FindField("len")->line, 1);
  // Colouring the later line again does not take the name away from the first.
  Colour(index, 7, "len hexbyte;");
  Colour(index, 7, "other");
  ASSERT_NE(index.FindField("len"), nullptr);
  EXPECT_EQ(index.FindField("len")->line, 1);
}

TEST(Qor1Index, ALineColouredAgainRemakesItsRecords) {
  CQor1Index index;
  Colour(index, 0, "Msg ::= sequence {");
  Colour(index, 1, "m Msg;");
  EXPECT_TRUE(index.TakeGrown());
  EXPECT_FALSE(index.TakeGrown());

  // The same text again: nothing changes, nothing new enters.
  Colour(index, 0, "Msg ::= sequence {");
  EXPECT_FALSE(index.TakeGrown());
  EXPECT_NE(index.FindField("m"), nullptr);

  // The name moved along its line: the record follows it.
  Colour(index, 0, "  Msg ::= sequence {");
  ASSERT_NE(index.FindType("Msg"), nullptr);
  EXPECT_EQ(index.FindType("Msg")->column, 2);

  // Emptied and written again.
  Colour(index, 0, "");
  EXPECT_FALSE(index.HasType("Msg"));
  Colour(index, 0, "Msg ::= sequence {");
  Colour(index, 1, "m Msg;");

  // Renamed: the old type leaves with its members, the new one enters.
  Colour(index, 0, "Msg2 ::= sequence {");
  EXPECT_FALSE(index.HasType("Msg"));
  EXPECT_FALSE(index.HasField("m"));
  EXPECT_TRUE(index.HasType("Msg2"));
  EXPECT_TRUE(index.TakeGrown());
}

TEST(Qor1Index, DroppedLinesAndResetLeaveOnlyBuiltIns) {
  CQor1Index index;
  Colour(index, 10, "A ::= sequence {");
  Colour(index, 11, "B ::= A;");
  Colour(index, 12, "b B;");
  index.DropLine(10);  // A goes, and with it B (based on A) and b (based on B)
  EXPECT_FALSE(index.HasType("A"));
  EXPECT_FALSE(index.HasType("B"));
  EXPECT_FALSE(index.HasField("b"));
  EXPECT_TRUE(index.Positions(10).empty());

  Colour(index, 10, "A ::= sequence {");
  index.Reset();
  EXPECT_FALSE(index.HasType("A"));
  EXPECT_TRUE(index.HasType("dns_string"));
  EXPECT_EQ(index.FindType("dns_string"), nullptr);
}

TEST(Qor1Index, LongNamesAreCut) {
  CQor1Index index;
  std::string name(300, 'n');
  Colour(index, 0, name + " decbyte;");
  const SQor1Decl* field = index.FindField(std::string(255, 'n'));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->length, 255);
}

}  // namespace
