/*
 * Keeps the dump's data pointers, style, top unit and selection consistent with each other.
 * Changes of data or style first ask the host to close its editor, then recount the units, then
 * derive the column widths from that count, and finally reset top and selection. Scrolling and
 * caret moves work in whole rows of the last layout, so before the first DoLayout the top cannot
 * be moved to a unit. The byte buffers are not copied and must outlive their use here.
 */
#include "duopane/dumpmodel.h"

#include <algorithm>

const char* const DumpFieldTitles[6] = {"Addr", "Hex", "Dec", "Bin", "Oct", "Ascii"};

DumpModel::DumpModel(DumpModelEvents* events) : m_events(events) {
  SelectBits(0, -1, false, 0);
  ComputeWidths();
}

void DumpModel::Closed() const {
  if (m_events) m_events->EditorMustClose();
}

void DumpModel::Invalidated() const {
  if (m_events) m_events->Invalidate();
}

void DumpModel::ComputeWidths() {
  // Four address digits, one more per hex digit of the highest address above 16 bits.
  int digits = 4;
  // Base 0x12340 with 256 units ends at 0x1243F, whose part above 16 bits is 1, so the address
  // gets 5 digits.
  for (uint32_t high = uint32_t(std::max(m_base + m_unitCount - 1, 0)) >> 16; high; high >>= 4) ++digits;
  if (Words())
    m_widths = {digits, 4, 5, 17, 6, 1};
  else
    m_widths = {digits, 2, 3, 8, 3, 1};
}

// In word mode an odd last byte belongs to no unit: 5 bytes give 2 units.
void DumpModel::SetUnitCount() { m_unitCount = Words() ? m_length / 2 : m_length; }

void DumpModel::SetData(int length, const uint8_t* bytes, const uint8_t* reference) {
  Closed();
  m_data = bytes;
  m_reference = reference ? reference : bytes;
  m_length = std::max(length, 0);
  // Set directly because SetTopUnit does nothing when there are no units or no layout yet.
  m_top = 0;
  SetUnitCount();
  ComputeWidths();
  SetTopUnit(0);
  SelectBits(0, -1, false, 0);
}

void DumpModel::ModifyStyle(uint32_t add, uint32_t remove) {
  Closed();
  uint32_t style = (m_style & ~remove) | add;
  if ((style ^ m_style) & DCS_WORDS) m_top = 0;
  m_style = style;
  SetUnitCount();
  ComputeWidths();
  SetTopUnit(0);
  SelectUnit(m_top, false);
}

// Unit count and widths are not recomputed here, so a change of DCS_WORDS has to go through
// ModifyStyle.
bool DumpModel::ChangeStyleDirect(uint32_t bits, bool set) {
  uint32_t style = set ? m_style | bits : m_style & ~bits;
  bool changed = style != m_style;
  m_style = style;
  return changed;
}

void DumpModel::SetBaseAddress(int base) {
  Closed();
  m_base = std::max(base, 0);
  ComputeWidths();
  SelectUnit(m_top, false);
}

uint32_t DumpModel::ReadUnit(int unit, bool reference, int order, int size) const {
  const uint8_t* bytes = reference ? m_reference : m_data;
  if (!bytes || unit < 0) return 0;
  int64_t start = Words() ? int64_t(unit) * 2 : unit;
  if (size <= 0) size = Words() ? 2 : 1;
  if (order == 0) order = (m_style & DCS_LITTLE_ENDIAN) ? 2 : 1;
  // Bytes outside the data (a size beyond the last units) count as 0.
  auto at = [&](int64_t i) -> uint32_t { return i >= 0 && i < m_length ? bytes[i] : 0; };
  uint32_t value = 0;
  // Bytes 12 34 (hex) read as a word give 0x1234 forward and 0x3412 little endian.
  for (int i = 0; i < size; ++i) value = value << 8 | at(order == 2 ? start + size - 1 - i : start + i);
  return value;
}

// The bits are stored as given; only the unit selection is ordered and clamped. With range
// selection, bits 20 to 9 select units 1 to 2; without it, unit 2 alone. Eight bits count as one
// unit in either unit size, as SelectUnit expects. With no units the selection becomes -1.
void DumpModel::SelectBits(int firstBit, int lastBit, bool ensureVisible, int lsbFirst) {
  m_bitFirst = firstBit;
  m_bitLast = lastBit;
  m_lsbFirst = lsbFirst;
  int first = std::max(firstBit, 0);
  int last = lastBit;
  if (last < 0 || !(m_style & DCS_RANGE_SELECT))
    last = first;
  else if (last < first)
    std::swap(first, last);
  first /= 8;
  last /= 8;
  if (first >= m_unitCount) first = m_unitCount - 1;
  if (last >= m_unitCount) last = m_unitCount - 1;
  Closed();
  m_anchor = m_selFirst = first;
  m_selLast = last;
  if (ensureVisible) EnsureUnitVisible(m_selFirst);
}

bool DumpModel::SetUnitSelection(int first, int last) {
  if (first == m_selFirst && last == m_selLast) return false;
  m_selFirst = first;
  m_selLast = last;
  return true;
}

bool DumpModel::EnsureUnitVisible(int unit) {
  int n = m_layout.unitsPerLine;
  if (n <= 0) return false;
  int row = unit - unit % n;
  int top = m_top;
  if (row < top)
    top = row;
  else if (row >= top + m_layout.pageUnits)
    top = row - m_layout.pageUnits + n;
  bool moved = top != m_top;
  m_top = top;
  if (moved && m_events) m_events->TopChanged(m_top);
  // Repaints even when the top stays, since MoveCaret relies on this call to show its new
  // selection.
  Invalidated();
  return moved;
}

bool DumpModel::SetTopUnit(int unit) {
  unit = std::max(unit, 0);
  int n = m_layout.unitsPerLine;
  if (unit >= m_unitCount || n <= 0) return false;
  Closed();
  m_top = unit - unit % n;
  return true;
}

// The row is not checked against the scroll range, and no event is sent; both are up to the
// caller.
bool DumpModel::SetTopRow(int row) {
  int top = row * std::max(m_layout.unitsPerLine, 1);
  if (top == m_top) return false;
  m_top = top;
  return true;
}

int DumpModel::StepArea(int area, bool forward) const {
  int kind = AreaKind(area);
  int next = area;
  for (int step = 0; step < 5; ++step) {
    kind = forward ? (kind >= 6 ? 2 : kind + 1) : (kind <= 2 ? 6 : kind - 1);
    if (kind < 2) kind = forward ? 2 : 6;
    // Panel fields have their own style bits, 8 above those of the columns, so stepping stays
    // within the panel or within the columns.
    uint32_t bit = KindBit(kind) << (IsColumnArea(area) ? 0 : 8);
    if (m_style & bit) {
      next = (area & DA_COLUMN) | kind;
      break;
    }
  }
  return next;
}

void DumpModel::MoveCaret(int command) {
  int p = m_selFirst;
  int n = std::max(m_layout.unitsPerLine, 1);
  int unit = p;
  switch (command) {
    case DCM_FIRST:
      unit = 0;
      break;
    case DCM_LAST:
      unit = m_unitCount - 1;
      break;
    case DCM_ROW_START:
      unit = p - p % n;
      break;
    case DCM_ROW_END:
      unit = std::min(p - p % n + n - 1, m_unitCount - 1);
      break;
    case DCM_PREV:
      unit = p - 1;
      break;
    case DCM_NEXT:
      unit = p + 1;
      break;
    case DCM_UP:
      unit = p - n;
      break;
    case DCM_DOWN:
      unit = p + n;
      break;
    case DCM_NEXT_FIELD:
      m_editArea = StepArea(m_editArea, true);
      break;
    case DCM_PREV_FIELD:
      m_editArea = StepArea(m_editArea, false);
      break;
    case DCM_PAGE_UP:
      unit = p - m_layout.pageUnits;
      if (unit < 0) unit = p % n;
      break;
    case DCM_PAGE_DOWN:
      unit = p + m_layout.pageUnits;
      break;
    default:
      return;
  }
  int target;
  // A target outside the data only scrolls and leaves the selection alone. With 100 units, 8 a
  // row, moving down from 94 gives 102: 94 is not in the last row, so unit 99 is brought into view
  // while 94 stays selected.
  if (unit < 0) {
    target = 0;
  } else if (unit < m_unitCount) {
    SelectUnit(unit, false);
    target = unit;
  } else {
    bool lastRow = p / n == (m_unitCount - 1) / n;
    target = lastRow ? p : m_unitCount - 1;
  }
  EnsureUnitVisible(target);
}

// A hovered column cell wins over the selection, or over the edited unit when the editor lies on a
// column. An editor on a panel field pins the unit to m_editUnit, so moving the mouse cannot
// switch the value being edited.
int DumpModel::CurrentUnit() {
  bool underMouse = !m_hot.IsEmpty() && IsColumnArea(m_hitArea) && m_currentUnit >= 0;
  int unit;
  if (!m_editorOpen)
    unit = underMouse ? m_currentUnit : m_selFirst;
  else if (m_editArea >= 0 && !IsColumnArea(m_editArea))
    unit = m_editUnit;
  else
    unit = underMouse ? m_currentUnit : m_editUnit;
  m_currentUnit = unit;
  return unit;
}
