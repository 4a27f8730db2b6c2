#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "duopane/dumpdefs.h"
#include "platform/export.h"

/// A rectangle in client pixels, right and bottom exclusive.
struct DumpRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const DumpRect&) const = default;
};

/// What the model asks of the window that shows it.
class DumpModelEvents {
 public:
  virtual ~DumpModelEvents() = default;
  virtual void EditorMustClose() {}
  virtual void Invalidate() {}
  /// Scrolling changed the top unit.
  virtual void TopChanged(int /*top*/) {}
};

/// One piece of a binary cell's text: marked pieces lie on the selection colour.
struct BinaryPiece {
  std::string text;
  bool marked = false;
};

/// The state and the arithmetic of the dump control, without any window: units over a byte buffer
/// that the host owns, style, selection, caret moves, tooltips, and the layout of the last paint
/// over a character width c and a line height h.
class TALVEX_EXPORT DumpModel {
 public:
  explicit DumpModel(DumpModelEvents* events = nullptr);

  // --- data and style
  void SetData(int length, const uint8_t* bytes, const uint8_t* reference);
  uint32_t Style() const { return m_style; }
  void ModifyStyle(uint32_t add, uint32_t remove);
  /// Sets or clears bits without resetting scroll or selection; true when the style changed.
  bool ChangeStyleDirect(uint32_t bits, bool set);
  void SetBaseAddress(int base);
  int BaseAddress() const { return m_base; }
  int UnitCount() const { return m_unitCount; }
  int ByteLength() const { return m_length; }
  bool Words() const { return (m_style & DCS_WORDS) != 0; }
  bool ReadOnly() const { return (m_style & DCS_READONLY) != 0; }
  bool Shows(uint32_t bits) const { return (m_style & bits) != 0; }
  /// Characters per unit of kind 1..6.
  int UnitWidth(int kind) const { return m_widths[kind - 1]; }
  void SetSubstituteChar(uint8_t c) { m_substitute = c; }

  /// The value of a unit from the current or the reference bytes; order 0 is the style's (2 little
  /// endian, 1 forward), size 0 the unit size. Bytes past the end of the data read as 0.
  uint32_t ReadUnit(int unit, bool reference, int order = 0, int size = 0) const;

  // --- selection and scrolling
  void SelectBits(int firstBit, int lastBit, bool ensureVisible, int lsbFirst);
  /// Selects one unit as a click or a key does (its first bit, no last bit).
  void SelectUnit(int unit, bool ensureVisible) { SelectBits(8 * unit, -1, ensureVisible, 0); }
  /// Sets the unit selection directly (a mouse drag); true when it changed.
  bool SetUnitSelection(int first, int last);
  int SelFirst() const { return m_selFirst; }
  int SelLast() const { return m_selLast; }
  int Anchor() const { return m_anchor; }
  bool IsUnitSelected(int unit) const { return m_selFirst <= unit && unit <= m_selLast; }
  int SelectedFirstBit() const { return m_bitFirst; }
  int SelectedLastBit() const { return m_bitLast; }
  int LsbFirst() const { return m_lsbFirst; }
  /// Keeps a unit's row on the page; true when the top moved.
  bool EnsureUnitVisible(int unit);
  /// Moves the top to unit's row; false when nothing happened.
  bool SetTopUnit(int unit);
  /// Sets the top from a scroll position (rows); true when it changed.
  bool SetTopRow(int row);
  int TopUnit() const { return m_top; }

  /// Moves the caret for command 2..13 (10 and 11 step the edit area) and keeps the target visible.
  void MoveCaret(int command);
  /// The next (or previous) shown area after area, stepping the kinds 2..6 with wrap-around; area
  /// itself after 5 steps.
  int StepArea(int area, bool forward) const;

  // --- the layout of the last paint
  struct Layout {
    int c = 0, h = 0;
    DumpRect client;
    DumpRect panel;                    ///< empty without fields
    std::array<DumpRect, 6> fields{};  ///< value-panel boxes by kind - 1 (empty: no box)
    std::array<DumpRect, 6> columns{};
    DumpRect data;
    int unitsPerLine = 0;  ///< 0 while laying out when nothing fits, 1 afterwards
    int pageUnits = 0;
    int titleTop = -1;  ///< top of the title row, -1 without titles
    int scrollMax = 0;  ///< scroll range 0..scrollMax
    int scrollPos = 0;
    bool scrollShown = false;
    DumpRect scrollBar;
  };
  /// Lays everything out on a client rectangle for a character width, a line height and the width
  /// of a vertical scroll bar, and keeps the result for hit tests and scrolling.
  const Layout& DoLayout(const DumpRect& client, int c, int h, int scrollWidth);
  const Layout& GetLayout() const { return m_layout; }
  int UnitsPerLine() const { return m_layout.unitsPerLine; }
  int PageUnits() const { return m_layout.pageUnits; }

  // --- cell texts
  /// A cell's text with its blank before and after: address, hex, dec, bin, oct or character of a
  /// unit (for the address, the unit's index plus the base).
  std::string CellText(int kind, int unit) const;
  std::string ValueText(int kind, uint32_t value) const;
  /// The binary cell of unit with the bit selection marked.
  std::vector<BinaryPiece> BinaryPieces(int unit) const;
  /// The cell rectangle of a unit in an area (a field's box for a panel field).
  DumpRect CellRect(int unit, int area) const;
  /// The rows' first y of a column, and the units the visible rows hold.
  int FirstRowY(const DumpRect& column) const { return column.top + m_layout.h / 4; }

  // --- input
  /// The area under a point and its unit (-1 none).
  int HitTest(int x, int y, int& unit);
  /// The unit the value panel shows; also stored as the current unit.
  int CurrentUnit();
  bool EditorOpen() const { return m_editorOpen; }
  void SetEditorOpen(bool open) { m_editorOpen = open; }
  int m_editUnit = -1, m_editArea = -1;
  int m_hitArea = -1, m_currentUnit = -1, m_tooltipUnit = -1;
  DumpRect m_hot;

  // --- tooltip
  void SetTooltipFormat(std::string format) { m_tooltipFormat = std::move(format); }
  const std::string& TooltipFormat() const { return m_tooltipFormat; }
  std::string FormatTooltip(int unit) const;

 private:
  void ComputeWidths();
  void SetUnitCount();
  void Closed() const;
  void Invalidated() const;

  DumpModelEvents* m_events;
  uint32_t m_style = DCS_DEFAULT;
  const uint8_t* m_data = nullptr;
  const uint8_t* m_reference = nullptr;
  int m_length = 0;
  int m_unitCount = 1;
  int m_base = 0;
  int m_top = 0;
  int m_selFirst = 0, m_selLast = 0, m_anchor = 0;
  int m_bitFirst = 0, m_bitLast = -1, m_lsbFirst = 0;
  uint8_t m_substitute = 0;
  bool m_editorOpen = false;
  std::array<int, 6> m_widths{};
  std::string m_tooltipFormat;
  Layout m_layout;
};
