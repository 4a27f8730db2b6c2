/*
 * Checks the model behind a numeric edit box, which turns a value into text, reads typed text back
 * and filters keystrokes. SetValue has to come first: it fixes the kind, the limits and the digit
 * count, and returns the starting text. The other calls work on that state, so the table tests
 * build a new model for each case.
 */
#include "duopane/numeditmodel.h"

#include <gtest/gtest.h>

namespace {

TEST(NumEditModel, AddressOfASixtyByteMessage) {
  NumEditModel edit;
  // The maximum 59 is 3B in hex, so two digits are enough.
  EXPECT_EQ(edit.SetValue(0x10, NEK_HEX, 0, 0, 59), "10");
  EXPECT_EQ(edit.Digits(), 2);
  struct Case {
    const char* text;
    uint32_t value;
    bool valid;
  };
  // 3C is 60, one above the maximum. Empty text reads as 0, and reading stops at the first
  // character that is no digit, so 1G gives 1.
  const Case cases[] = {{"00", 0, true}, {"3B", 59, true}, {"3C", 60, false}, {"", 0, true}, {"1G", 1, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(edit.GetValue(c.text), c.value) << c.text;
    EXPECT_EQ(edit.IsValid(c.text), c.valid) << c.text;
  }
  EXPECT_FALSE(edit.IsChanged("10"));
  EXPECT_TRUE(edit.IsChanged("3B"));
}

TEST(NumEditModel, KindsRangesAndTexts) {
  struct Case {
    uint32_t value;
    int kind, range;
    uint32_t minimum, maximum;
    const char* text;
    int digits;
  };
  // Range 1 limits the value to one byte and range 2 to two, while range 0 uses the limits passed
  // in. Digits follows the maximum: 0x1FFFF has five hex digits, so 0x1234 is padded to 01234.
  // Decimal and octal texts are not padded.
  const Case cases[] = {
      {0x4F, NEK_HEX, 1, 0, 0, "4F", 2},
      {0x4F, NEK_DEC, 1, 0, 0, "79", 3},
      {0x4F, NEK_OCT, 1, 0, 0, "117", 3},
      {0x4F, NEK_BIN, 1, 0, 0, "01001111", 8},
      {0x14F, NEK_BIN, 2, 0, 0, "00000001-01001111", 16},
      {0x4F, NEK_CHAR, 1, 0, 0, "O", 1},
      {0x05, NEK_CHAR, 1, 0, 0, ".", 1},
      {0x300, NEK_HEX, 1, 0, 0, "00", 2},  // outside the range: the minimum
      {7, NEK_DEC, 0, 100, 10, "10", 3},   // reversed range exchanged, 7 below it
      {0x1234, NEK_HEX, 0, 0x1000, 0x1FFFF, "01234", 5},
  };
  for (const Case& c : cases) {
    NumEditModel edit;
    EXPECT_EQ(edit.SetValue(c.value, c.kind, c.range, c.minimum, c.maximum), c.text) << c.text;
    EXPECT_EQ(edit.Digits(), c.digits) << c.text;
    // A character text can't always be read back, since 0x05 is shown as a dot.
    if (c.kind != NEK_CHAR) {
      EXPECT_EQ(edit.GetValue(edit.FirstText()), edit.Value()) << c.text;
    }
  }
}

TEST(NumEditModel, TypedCharactersAreFilteredByKind) {
  struct Case {
    int kind;
    char typed;
    int length;
    bool selection;
    char inserted;
  };
  // A result of 0 means the key is refused. Two hex digits fill a one-byte field, so a third
  // passes only when it replaces a selection; backspace passes even when the field is full.
  const Case cases[] = {
      {NEK_HEX, 'a', 0, false, 'A'}, {NEK_HEX, 'G', 0, false, 0},
      {NEK_HEX, '3', 2, false, 0},  // a third digit
      {NEK_HEX, '3', 2, true, '3'},  {NEK_HEX, '\b', 2, false, '\b'},
      {NEK_DEC, 'A', 0, false, 0},   {NEK_BIN, '2', 0, false, 0},
      {NEK_BIN, '1', 0, false, '1'}, {NEK_OCT, '8', 0, false, 0},
      {NEK_OCT, '7', 0, false, '7'}, {NEK_CHAR, 'z', 0, false, 'z'},
  };
  for (const Case& c : cases) {
    NumEditModel edit;
    edit.SetValue(0, c.kind, 1, 0, 0);
    EXPECT_EQ(edit.FilterChar(c.typed, c.length, c.selection), c.inserted) << c.kind << " " << c.typed;
  }
}

}  // namespace
