#include "duopane/dumpmodel.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// c = 8, h = 16 and a 16-pixel scroll bar keep the layout arithmetic readable.
constexpr int kC = 8, kH = 16, kBar = 16;

struct Recorder : DumpModelEvents {
  int closes = 0, invalidates = 0;
  std::vector<int> tops;
  void EditorMustClose() override { ++closes; }
  void Invalidate() override { ++invalidates; }
  void TopChanged(int top) override { tops.push_back(top); }
};

std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t(0));
  return bytes;
}

// Joins a binary cell's pieces, marked digits in [ ].
std::string Marks(const DumpModel& model, int unit) {
  std::string out;
  for (const BinaryPiece& piece : model.BinaryPieces(unit))
    out += piece.marked ? "[" + piece.text + "]" : piece.text;
  return out;
}

TEST(DumpSelection, BitsSelectUnitsAndMarkDigitsInBothOrders) {
  std::vector<uint8_t> bytes = {0x00, 0x0F, 0xF0, 0x55};
  DumpModel model;
  model.SetData(int(bytes.size()), bytes.data(), nullptr);
  model.ModifyStyle(DCS_RANGE_SELECT | DCS_BIN, 0);
  struct Case {
    int first, last, lsb;
    int selFirst, selLast;
    const char* unit1;
    const char* unit2;
  };
  const Case cases[] = {
      {12, 19, 0, 1, 2, " 0000[1111 ]", "[ 1111]0000 "},  {12, 19, 1, 1, 2, "[ 0000]1111 ", " 1111[0000 ]"},
      {0, -1, 0, 0, 0, " 00001111 ", " 11110000 "},       {10, 10, 0, 1, 1, " 00[0]01111 ", " 11110000 "},
      {19, 12, 0, 1, 2, " 0000[1111 ]", "[ 1111]0000 "},   // swapped into order
      {-5, 400, 0, 0, 3, "[ 00001111 ]", "[ 11110000 ]"},  // clamped to the data
  };
  for (const Case& c : cases) {
    model.SelectBits(c.first, c.last, false, c.lsb);
    EXPECT_EQ(model.SelFirst(), c.selFirst) << c.first << ".." << c.last;
    EXPECT_EQ(model.SelLast(), c.selLast) << c.first << ".." << c.last;
    EXPECT_EQ(model.Anchor(), c.selFirst);
    EXPECT_EQ(Marks(model, 1), c.unit1) << c.first << ".." << c.last << " lsb " << c.lsb;
    EXPECT_EQ(Marks(model, 2), c.unit2) << c.first << ".." << c.last << " lsb " << c.lsb;
  }
  // Without range selection a field selects only its first unit.
  model.ModifyStyle(0, DCS_RANGE_SELECT);
  model.SelectBits(16, 40, false, 0);
  EXPECT_EQ(model.SelFirst(), 2);
  EXPECT_EQ(model.SelLast(), 2);
}

TEST(DumpCells, TextsAndAddressWidths) {
  struct Case {
    int length;
    uint32_t style;
    int kind, unit;
    const char* text;
  };
  std::vector<uint8_t> bytes = Bytes(70000);
  bytes[3] = 0x4F;
  bytes[5] = 5;
  bytes[6] = 0xC1;
  const Case cases[] = {
      {0xFFFF, 0, DK_ADDRESS, 0, " 0000 "},
      {20, 0, DK_ADDRESS, 16, " 0010 "},
      {70000, 0, DK_ADDRESS, 0x10000, " 10000 "},
      {70000, 0, DK_ADDRESS, 16, " 00010 "},
      {20, 0, DK_HEX, 3, " 4F "},
      {20, 0, DK_DEC, 5, "   5 "},
      {20, 0, DK_BIN, 3, " 01001111 "},
      {20, 0, DK_OCT, 6, " 301 "},
      {20, 0, DK_ASCII, 3, " O "},
      {20, DCS_WORDS, DK_HEX, 1, " 024F "},
      {20, DCS_WORDS | DCS_LITTLE_ENDIAN, DK_HEX, 1, " 4F02 "},
      {20, DCS_WORDS, DK_DEC, 1, "   591 "},
      {20, DCS_WORDS, DK_BIN, 1, " 00000010-01001111 "},
      {20, DCS_WORDS, DK_OCT, 1, "   1117 "},
  };
  for (const Case& c : cases) {
    DumpModel model;
    model.SetData(c.length, bytes.data(), nullptr);
    model.ModifyStyle(c.style, 0);
    EXPECT_EQ(model.CellText(c.kind, c.unit), c.text) << c.kind << " " << c.unit;
  }
  DumpModel model;
  model.SetData(20, bytes.data(), nullptr);
  EXPECT_EQ(model.CellText(DK_ASCII, 1), std::string(" \x01 ", 3));
  model.SetSubstituteChar('.');
  EXPECT_EQ(model.CellText(DK_ASCII, 1), " . ");
  model.SetBaseAddress(0x20);
  EXPECT_EQ(model.CellText(DK_ADDRESS, 1), " 0021 ");
  model.SetData(20, nullptr, nullptr);  // no buffer: every unit reads 0
  EXPECT_EQ(model.CellText(DK_HEX, 4), " 00 ");
}

TEST(DumpCells, ReadUnitOrdersSizesAndTheEndOfTheData) {
  const std::vector<uint8_t> bytes = {0x11, 0x22, 0x33, 0x44, 0x55};
  const std::vector<uint8_t> reference = {0x11, 0x99, 0x33, 0x44, 0x55};
  DumpModel model;
  model.SetData(5, bytes.data(), reference.data());
  struct Case {
    int unit, order, size;
    uint32_t value;
  };
  const Case cases[] = {
      {1, 0, 0, 0x22},       {1, 1, 2, 0x2233},     {1, 2, 2, 0x3322},   {0, 1, 4, 0x11223344},
      {3, 1, 4, 0x44550000}, {4, 2, 4, 0x00000055}, {4, 1, 3, 0x550000},
  };
  for (const Case& c : cases) EXPECT_EQ(model.ReadUnit(c.unit, false, c.order, c.size), c.value) << c.unit;
  EXPECT_EQ(model.ReadUnit(1, true), 0x99u);
  model.ModifyStyle(DCS_WORDS | DCS_LITTLE_ENDIAN, 0);
  EXPECT_EQ(model.UnitCount(), 2);
  EXPECT_EQ(model.ReadUnit(1, false), 0x4433u);
}

TEST(DumpLayout, ColumnsTitlesAndTheScrollRange) {
  std::vector<uint8_t> bytes = Bytes(150);
  DumpModel model;
  model.SetData(150, bytes.data(), nullptr);
  model.ModifyStyle(DCS_HEX, ~0u);
  // Hex only: n = (W - c) / 3c with W = 416 - 16 = 400 gives 16 a line; ten rows of 16 are a page.
  const DumpModel::Layout& l = model.DoLayout({0, 0, 416, 170}, kC, kH, kBar);
  EXPECT_EQ(l.unitsPerLine, 16);
  EXPECT_EQ(l.pageUnits, 160);
  EXPECT_EQ(l.scrollMax, 1);
  EXPECT_TRUE(l.scrollShown);
  EXPECT_EQ(l.columns[DK_HEX - 1], (DumpRect{0, 0, (3 * 16 + 1) * kC, 170}));

  // The decode window's columns with titles: address 6 chars, hex, bin, ascii; the data one line lower.
  model.ModifyStyle(0x5D012B & ~DCS_FIELDS, ~0u);
  const DumpModel::Layout& t = model.DoLayout({0, 0, 800, 300}, kC, kH, kBar);
  EXPECT_EQ(t.titleTop, 0);
  EXPECT_EQ(t.data.top, kH);
  EXPECT_EQ(t.columns[DK_ADDRESS - 1], (DumpRect{0, kH, 6 * kC, 300}));
  // W = 800 - 48 - 16 = 736; n = (736 - 2c - (2c - 1)) / (3c + 9c + c + 1) = 705 / 105 = 6.
  EXPECT_EQ(t.unitsPerLine, 6);
  EXPECT_EQ(t.columns[DK_HEX - 1].left, 6 * kC);
  EXPECT_EQ(t.columns[DK_BIN - 1].left, t.columns[DK_HEX - 1].right);
  EXPECT_EQ(t.columns[DK_ASCII - 1].right - t.columns[DK_ASCII - 1].left, 8 * kC + 6);
  EXPECT_EQ(t.pageUnits, (300 - (kH + kH / 4)) / kH * 6);

  // Too narrow for one unit: no value columns, n is 1 afterwards, the page is empty.
  const DumpModel::Layout& narrow = model.DoLayout({0, 0, 80, 300}, kC, kH, kBar);
  EXPECT_EQ(narrow.unitsPerLine, 1);
  EXPECT_EQ(narrow.pageUnits, 0);
  EXPECT_TRUE(narrow.columns[DK_HEX - 1].IsEmpty());
  EXPECT_FALSE(narrow.columns[DK_ADDRESS - 1].IsEmpty());
}

TEST(DumpLayout, ValuePanelWrapsAndDropsFieldsTooWide) {
  std::vector<uint8_t> bytes = Bytes(20);
  DumpModel model;
  model.SetData(20, bytes.data(), nullptr);
  model.ModifyStyle(DCS_HEX | DCS_FIELD_ADDRESS | DCS_FIELD_HEX | DCS_FIELD_BIN, ~0u);
  // Addr needs (4 + 3 + 4) c = 88, Hex (2 + 3 + 3) c = 64, Bin (8 + 3 + 3) c = 112; inner span 184.
  const DumpModel::Layout& l = model.DoLayout({0, 0, 200, 200}, kC, kH, kBar);
  EXPECT_EQ(l.fields[0], (DumpRect{kC + 88 - 6 * kC, kH / 6, kC + 88, kH / 6 + kH - kH / 6}));
  EXPECT_EQ(l.fields[1].top, l.fields[0].top);  // 8 + 88 + 8 + 64 = 168 still fits
  EXPECT_EQ(l.fields[1].left, l.fields[0].right + kC + 64 - 4 * kC);
  EXPECT_EQ(l.fields[3].top, l.fields[0].top + kH);  // Bin starts a second line
  EXPECT_EQ(l.fields[3].left, kC + 112 - 10 * kC);
  EXPECT_EQ(l.panel, (DumpRect{0, 0, 200, kH / 6 + 2 * kH}));
  EXPECT_EQ(l.data.top, l.panel.bottom);
  // A panel narrower than the Bin field gives it no box.
  const DumpModel::Layout& narrow = model.DoLayout({0, 0, 120, 200}, kC, kH, kBar);
  EXPECT_TRUE(narrow.fields[3].IsEmpty());
  EXPECT_FALSE(narrow.fields[0].IsEmpty());
}

TEST(DumpInput, CaretMovesAndStyleChanges) {
  std::vector<uint8_t> bytes = Bytes(150);
  Recorder events;
  DumpModel model(&events);
  model.SetData(150, bytes.data(), nullptr);
  model.ModifyStyle(DCS_HEX, ~0u);
  model.DoLayout({0, 0, 416, 170}, kC, kH, kBar);  // 16 a line, 160 a page, 150 units
  struct Case {
    int caret, command, caretAfter, top;
  };
  const Case cases[] = {
      {149, DCM_NEXT, 149, 0},     // Right on the last unit leaves the caret
      {140, DCM_DOWN, 140, 0},     // nothing below on the last row
      {133, DCM_DOWN, 149, 0},     // row below is short: the caret goes there
      {5, DCM_PAGE_UP, 5, 0},      // the first page: the same column of the first row
      {20, DCM_PAGE_UP, 4, 0},     //
      {20, DCM_ROW_END, 31, 0},    //
      {145, DCM_ROW_END, 149, 0},  //
      {20, DCM_ROW_START, 16, 0},  //
      {0, DCM_PREV, 0, 0},         // negative: the caret stays
      {7, DCM_LAST, 149, 0},       //
      {100, DCM_FIRST, 0, 0},      //
  };
  for (const Case& c : cases) {
    model.SelectUnit(c.caret, false);
    model.MoveCaret(c.command);
    EXPECT_EQ(model.SelFirst(), c.caretAfter) << c.caret << " command " << c.command;
    EXPECT_EQ(model.SelLast(), c.caretAfter);
    EXPECT_EQ(model.TopUnit(), c.top);
  }
  // Down from the next-to-last row where the unit below is missing: the last unit is made visible
  // while the caret stays. Here a page of 64 units shows it by scrolling.
  model.DoLayout({0, 0, 416, 4 + 4 * kH + 8}, kC, kH, kBar);
  model.SelectUnit(130, true);
  events.tops.clear();
  model.SelectUnit(134, false);
  model.MoveCaret(DCM_DOWN);
  EXPECT_EQ(model.SelFirst(), 134);
  EXPECT_EQ(model.TopUnit(), 96);  // row 144 is the page's last
  EXPECT_EQ(events.tops, std::vector<int>{96});
  // A style change (a column toggled from the menu) scrolls back and selects unit 0.
  model.SelectUnit(100, true);
  ASSERT_GT(model.TopUnit(), 0);
  int closes = events.closes;
  model.ModifyStyle(DCS_DEC, 0);
  EXPECT_EQ(model.TopUnit(), 0);
  EXPECT_EQ(model.SelFirst(), 0);
  EXPECT_GT(events.closes, closes);
}

TEST(DumpInput, HitTestAndCellRectanglesAgree) {
  std::vector<uint8_t> bytes = Bytes(100);
  DumpModel model;
  model.SetData(100, bytes.data(), nullptr);
  model.ModifyStyle(DCS_ADDRESS | DCS_HEX | DCS_BIN | DCS_ASCII | DCS_TITLES, ~0u);
  model.DoLayout({0, 0, 800, 300}, kC, kH, kBar);
  for (int area : {DA_COLUMN | DK_HEX, DA_COLUMN | DK_BIN, DA_COLUMN | DK_ASCII})
    for (int unit : {0, 5, 6, 17, 99}) {
      DumpRect cell = model.CellRect(unit, area);
      int hit = -2;
      int x = (cell.left + cell.right) / 2, y = (cell.top + cell.bottom) / 2;
      EXPECT_EQ(model.HitTest(x, y, hit), area) << unit;
      EXPECT_EQ(hit, unit) << "area " << area;
    }
  int hit = -2;
  DumpRect row2 = model.CellRect(12, DA_COLUMN | DK_ADDRESS);
  EXPECT_EQ(model.HitTest(row2.left + 2, row2.top + 2, hit), DA_COLUMN | DK_ADDRESS);
  EXPECT_EQ(hit, 12);
  // Below the last unit the area is known and the unit is not.
  DumpRect last = model.CellRect(99, DA_COLUMN | DK_HEX);
  EXPECT_EQ(model.HitTest(last.left + 2 * kC * 3, last.top + 2, hit), DA_COLUMN | DK_HEX);
  EXPECT_EQ(hit, -1);
}

TEST(DumpInput, AreasStepThroughShownKinds) {
  DumpModel model;
  model.ModifyStyle(DCS_ADDRESS | DCS_HEX | DCS_BIN | DCS_ASCII | DCS_FIELD_DEC | DCS_FIELD_OCT, ~0u);
  struct Case {
    int area;
    bool forward;
    int next;
  };
  const Case cases[] = {
      {0x12, true, 0x14}, {0x14, true, 0x16}, {0x16, true, 0x12}, {0x12, false, 0x16},
      {0x11, true, 0x12}, {3, true, 5},       {5, true, 3},       {3, false, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(model.StepArea(c.area, c.forward), c.next) << std::hex << c.area;
  model.ModifyStyle(DCS_ADDRESS, ~0u);
  EXPECT_EQ(model.StepArea(0x11, true), 0x11);  // nothing else shown: the area stays
}

TEST(DumpTooltip, FormatLanguage) {
  const std::vector<uint8_t> bytes = {0x41, 0x42, 0x43, 0x44, 0x05};
  DumpModel model;
  model.SetData(5, bytes.data(), nullptr);
  struct Case {
    const char* format;
    int unit;
    const char* text;
  };
  const Case cases[] = {
      {"", 1, ""},
      {"Hex %H", 1, "Hex 42"},
      {"%D/%O/%B/%A", 1, "66/102/01000010/B"},
      {"%+2H %-2H", 0, "4142 4241"},
      {"%4H", 3, "44050000"},  // past the end reads 0
      {"%-4H", 4, "00000005"},
      {"%R|%1R|%3R", 4, "0004|04|000004"},
      {"ab%tc%n%tx%%", 0, "ab  c\r\n    x%"},
      {"abcd%te", 0, "abcd    e"},
      {"%H%", 0, "41"},
  };
  for (const Case& c : cases) {
    model.SetTooltipFormat(c.format);
    EXPECT_EQ(model.FormatTooltip(c.unit), c.text) << c.format;
  }
}

}  // namespace
