/*
 * Checks the colouring of QOR.1 source, line by line. A helper feeds the lines to qor1::ParseLine
 * in order and passes the state returned for one line into the next, which is how strings and
 * block comments cross line ends. All the lines of a run share one index, where names defined
 * earlier are found when later lines use them. The tests compare blocks and states with literal
 * values, check the number and keyword predicates, and then run the shipped protocol files through
 * the same helper.
 */
#include "forgebench/qor1syntax.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textpad/colorindex.h"

namespace {

using Blocks = std::vector<std::pair<int, int>>;

// Each byte becomes one UTF-16 unit with no UTF-8 decoding, so columns match the source text as
// long as it is ASCII.
std::u16string U16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Colours lines in order (line index = key) and gives each line's blocks and the final state.
struct Coloured {
  // Pairs of start column and colour index; a block reaches to the start of the next one, and the
  // last to the end of the line.
  std::vector<Blocks> blocks;
  std::vector<uint32_t> states;
};
Coloured ColourLines(const std::vector<std::string>& lines, CQor1Index& index, uint32_t state = 0) {
  Coloured out;
  TextBlockList list;
  for (size_t i = 0; i < lines.size(); ++i) {
    // One list serves all lines and is not emptied here, so the expected blocks hold only if
    // ParseLine starts it afresh for each line.
    state = qor1::ParseLine(state, Qor1LineKey(i), U16(lines[i]), &list, index);
    Blocks blocks;
    for (const TEXTBLOCK& b : list) blocks.emplace_back(b.m_nCharPos, b.m_nColorIndex);
    out.blocks.push_back(blocks);
    out.states.push_back(state);
  }
  return out;
}

struct LineCase {
  const char* what;
  std::vector<std::string> lines;  // coloured in order; the last line's blocks are checked
  Blocks blocks;
  uint32_t state;  // handed on by the last line
};

TEST(Qor1Colouring, LinesColourAsTheNotationReads) {
  // In "Msg ::= sequence {" the name fills columns 0 to 2, the plain text starts at 3, the keyword
  // at 8 and the rest at 16, which gives four blocks. Neighbouring text of one colour stays one
  // block: in the number case " 0x;" is a single block from column 11. A name changes colour with
  // its role: len is 20 where it is declared and 22 where a later line uses it.
  const LineCase cases[] = {
      {"a type definition", {"Msg ::= sequence {"}, {{0, 19}, {3, 2}, {8, 6}, {16, 2}}, 0},
      {"a packet definition", {"Ip ::= packet"}, {{0, 24}, {2, 2}, {7, 18}}, 0},
      {"a field declaration", {"len decbyte;"}, {{0, 20}, {3, 2}, {4, 6}, {11, 2}}, 0},
      {"numbers, and 0x alone is none", {"x 0x1A 12e3 0x;"}, {{0, 2}, {2, 8}, {6, 2}, {7, 8}, {11, 2}}, 0},
      {"two dashes start a comment", {"a -- b c"}, {{0, 2}, {2, 7}}, 0},
      {"two slashes start a comment", {"// all of it"}, {{0, 7}}, 0},
      {"a string ends at its quote",
       {"s string(\"\\r\\n\");"},
       {{0, 20}, {1, 2}, {2, 6}, {8, 2}, {9, 10}, {15, 2}},
       0},
      {"an escaped quote does not end a string", {"\"a\\\"b\" x"}, {{0, 10}, {6, 2}}, 0},
      {"an escaped backslash does not hold the quote", {"\"a\\\\\" if"}, {{0, 10}, {5, 2}, {6, 18}}, 0},
      {"a backslash continues a string", {"\"abc\\"}, {{0, 10}}, qor1::STATE_STRING},
      {"the continued string ends on the next line", {"\"abc\\", "def\" if"}, {{0, 10}, {4, 2}, {5, 18}}, 0},
      {"a directive line", {"#include \"a.qor\""}, {{0, 11}}, 0},
      {"a directive after blanks", {"  #include x"}, {{0, 2}, {2, 11}}, 0},
      {"no directive after a word", {"a #b"}, {{0, 2}}, 0},
      {"a block comment in a line", {"/* a */ if"}, {{0, 7}, {7, 2}, {8, 18}}, 0},
      {"a block comment goes on", {"x /* start"}, {{0, 2}, {2, 7}}, qor1::STATE_BLOCK_COMMENT},
      {"and ends on a later line", {"/* start", "", "end */ if"}, {{0, 7}, {6, 2}, {7, 18}}, 0},
      {"a line comment ends with its line", {"// a", "if"}, {{0, 18}}, 0},
      {"a known type and a field of it",
       {"Msg ::= sequence {", "m Msg;"},
       {{0, 20}, {1, 2}, {2, 21}, {5, 2}},
       0},
      {"a known field",
       {"len decbyte;", "if (len > 1)"},
       {{0, 18}, {2, 2}, {4, 22}, {7, 2}, {10, 8}, {11, 2}},
       0},
      {"a character literal", {"'0800' x"}, {{0, 10}, {6, 2}}, 0},
      {"keywords are case-sensitive", {"IF Sequence"}, {{0, 2}}, 0},
  };
  for (const LineCase& c : cases) {
    // A new index for each case keeps names apart; a len left over from one case could change the
    // colour of len in another.
    CQor1Index index;
    Coloured out = ColourLines(c.lines, index);
    EXPECT_EQ(out.blocks.back(), c.blocks) << c.what;
    EXPECT_EQ(out.states.back(), c.state) << c.what;
  }
}

TEST(Qor1Colouring, CarryingTheStateTouchesNoIndex) {
  CQor1Index index;
  // Without a list ParseLine works out only the state to hand on. The last check shows that such a
  // call leaves the index alone, although the line before it defines Msg.
  EXPECT_EQ(qor1::ParseLine(0, 0, u"/* x", nullptr, index), uint32_t(qor1::STATE_BLOCK_COMMENT));
  EXPECT_EQ(qor1::ParseLine(0, 0, u"\"a\\", nullptr, index), uint32_t(qor1::STATE_STRING));
  EXPECT_EQ(qor1::ParseLine(0, 0, u"Msg ::= sequence {", nullptr, index), 0u);
  EXPECT_FALSE(index.HasType("Msg"));
}

TEST(Qor1Colouring, NumbersAndKeywords) {
  for (const char* number : {"0x1A", "0XfF", "12e3", "1.5", "7", "1e+3"})
    EXPECT_TRUE(qor1::IsNumber(number)) << number;
  // The whole word has to be a number: a bare "0x" lacks its digits, "1a" has a letter too many,
  // and the empty word is refused as well.
  for (const char* word : {"0x", "0xG", "x1", "1a", ""}) EXPECT_FALSE(qor1::IsNumber(word)) << word;
  EXPECT_TRUE(qor1::IsKeywordA("fmt_ascII"));
  EXPECT_TRUE(qor1::IsKeywordB("within"));
  EXPECT_FALSE(qor1::IsKeywordA("packet"));
}

// Every shipped protocol colours, and each one's packet is recognised as such.
TEST(Qor1Colouring, ShippedProtocolsColour) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TALVEX_DIST_PROTOCOLS)) {
    if (entry.path().extension() != ".qor") continue;
    ++files;
    std::ifstream in(entry.path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      // Files with CRLF line ends may leave a carriage return after getline, which would otherwise
      // be coloured as part of the line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    CQor1Index index;
    ColourLines(lines, index);
    // The second pass starts again from state 0 but keeps the index, so a name used above its
    // definition is known this time.
    Coloured again = ColourLines(lines, index);  // once the index is complete
    bool packet = false;
    for (const Blocks& blocks : again.blocks)
      for (auto [column, colour] : blocks) packet |= colour == COLORINDEX_PACKETDEF;
    EXPECT_TRUE(packet) << entry.path();
    // Only the block comment bit is tested; a file that ends inside an open comment fails.
    EXPECT_EQ(again.states.back() & qor1::STATE_BLOCK_COMMENT, 0u) << entry.path();
  }
  // With no files found the loop would check nothing and pass, so a minimum count is required.
  EXPECT_GE(files, 8);
}

}  // namespace
