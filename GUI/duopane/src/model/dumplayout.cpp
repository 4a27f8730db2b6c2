// The layout of the last paint: columns, value panel, title row, page and scroll range; hit tests
// and cell rectangles over it.

#include <algorithm>
#include <cstring>

#include "duopane/dumpmodel.h"

// The columns come first because they need only the width; the data rows' top is known once panel
// and titles are placed. The result depends on style and unit widths, so after either changes it
// must be made again before HitTest or CellRect match it.
const DumpModel::Layout& DumpModel::DoLayout(const DumpRect& client, int c, int h, int scrollWidth) {
  Layout l;
  l.c = c = std::max(c, 1);
  l.h = h = std::max(h, 1);
  l.client = client;
  const int L = client.left, T = client.top, R = client.right, B = client.bottom;

  // Columns across the client rectangle.
  int x = L;
  if (m_style & DCS_ADDRESS) {
    l.columns[0] = {L, T, L + (UnitWidth(DK_ADDRESS) + 2) * c, B};
    x = l.columns[0].right;
  }
  const bool ascii = (m_style & DCS_ASCII) != 0;
  // The scroll bar's width is taken off even when no bar is needed, so n does not depend on
  // whether one shows.
  const int W = R - x - scrollWidth;
  int k = 0, sum = 0;
  for (int kind = DK_HEX; kind <= DK_OCT; ++kind)
    if (m_style & KindBit(kind)) {
      ++k;
      sum += UnitWidth(kind) + 1;
    }
  int chars = W / c - k - (ascii ? 2 : 0);
  int s = sum + (ascii ? 1 : 0);
  int n = 0;
  if (chars >= 1 && s != 0) {
    double room = W - k * c - (ascii ? 2 * c - 1 : 0);
    // With c 8, W 900 and byte-wide hex, binary and character columns, room is 900 - 16 - 15 = 869
    // pixels and a unit takes 12 * 8 + 9 = 105, so n is 8.
    n = int(room / (sum * c + (ascii ? c + 1 : 0)));
    for (int kind = DK_HEX; kind <= DK_OCT; ++kind)
      if (m_style & KindBit(kind)) {
        l.columns[kind - 1] = {x, T, x + ((UnitWidth(kind) + 1) * n + 1) * c, B};
        x = l.columns[kind - 1].right;
      }
    if (ascii) l.columns[DK_ASCII - 1] = {x, T, x + (n + 2) * c + n, B};
  }

  // The value panel above the columns.
  int dataTop = T;
  if (m_style & DCS_FIELDS) {
    const int xl = L + c, xr = R - c;
    int y = T + h / 6, yb = y + h, fx = xl;
    for (int kind = DK_ADDRESS; kind <= DK_ASCII; ++kind) {
      if (!(m_style & (KindBit(kind) << 8))) continue;
      int w = UnitWidth(kind);
      // Title, gap and box: four address digits with "Addr" need 11 characters, the box taking the
      // last 6. A field too wide for a whole row gets no box.
      int need = (w + 3 + int(std::strlen(DumpFieldTitles[kind - 1]))) * c;
      if (need >= xr - xl) continue;
      if (fx + need > xr) {
        fx = xl;
        y += h;
        yb += h;
      }
      l.fields[kind - 1] = {fx + need - (w + 2) * c, y, fx + need, yb - h / 6};
      fx = l.fields[kind - 1].right + c;
    }
    l.panel = {L, T, R, yb};
    dataTop = yb;
  }
  if (m_style & DCS_TITLES) {
    l.titleTop = dataTop;
    dataTop += h;
  }
  for (DumpRect& column : l.columns)
    if (!column.IsEmpty()) {
      column.top = dataTop;
      column.bottom = B;
    }
  l.data = {L, dataTop, R, B};
  // Uses n before it is raised to 1: with no room for a unit the page holds 0 units, while
  // unitsPerLine still works as a divisor.
  l.pageUnits = (B - (dataTop + h / 4)) / h * n;

  // Scroll range over whole rows.
  n = std::max(n, 1);
  l.unitsPerLine = n;
  int m = (m_unitCount - l.pageUnits) / n;
  if (m < 0)
    m = 0;
  else if (m_unitCount % n != 0)
    ++m;
  l.scrollMax = m;
  l.scrollPos = m == 0 ? 0 : m_top / n;
  l.scrollShown = m > 0;
  l.scrollBar = {l.data.right - scrollWidth, dataTop, l.data.right, B};
  m_layout = l;
  return m_layout;
}

int DumpModel::HitTest(int x, int y, int& unit) {
  const Layout& l = m_layout;
  unit = -1;
  int area = DA_NONE;
  if ((m_style & DCS_FIELDS) && l.panel.Contains(x, y)) {
    for (int kind = DK_ADDRESS; kind <= DK_ASCII; ++kind)
      if ((m_style & (KindBit(kind) << 8)) && l.fields[kind - 1].Contains(x, y)) {
        area = kind;
        break;
      }
    if (area == DA_NONE) return DA_NONE;
  } else if ((m_style & DCS_COLUMNS) && l.data.Contains(x, y)) {
    for (int kind = DK_ADDRESS; kind <= DK_ASCII; ++kind)
      if ((m_style & KindBit(kind)) && l.columns[kind - 1].Contains(x, y)) {
        area = DA_COLUMN | kind;
        break;
      }
    if (area == DA_NONE) return DA_NONE;
  }
  if (!IsColumnArea(area)) {
    // CurrentUnit also stores its result, so a hit test on a panel box can change m_currentUnit.
    unit = CurrentUnit();
    return area;
  }
  const int c = l.c, h = l.h, kind = AreaKind(area);
  const DumpRect& r = l.columns[kind - 1];
  // Division truncates towards zero, so the margin left of the first cell counts as column 0 and
  // the quarter line above the first row as row 0.
  int column = kind == DK_ASCII ? (x - (r.left - 1 + c)) / (c + 1)
                                : (x - (c / 2 + r.left)) / c / (UnitWidth(kind) + 1);
  int row = (y - (h / 4 + r.top)) / h;
  int hit = m_top + row * l.unitsPerLine + column;
  if (hit < m_unitCount) unit = hit;
  return area;
}

// Mirrors HitTest's arithmetic for units from m_top on; a unit below the page gets a rectangle
// below the visible rows, as nothing is clipped.
DumpRect DumpModel::CellRect(int unit, int area) const {
  const Layout& l = m_layout;
  if (area < 0 || AreaKind(area) < DK_ADDRESS || AreaKind(area) > DK_ASCII) return {};
  const int kind = AreaKind(area);
  if (!IsColumnArea(area)) return l.fields[kind - 1];
  if (unit < 0) return {};
  const DumpRect& r = l.columns[kind - 1];
  const int c = l.c, h = l.h, n = std::max(l.unitsPerLine, 1);
  int i = unit - m_top, col = i % n, row = i / n;
  DumpRect cell;
  cell.top = r.top + h / 4 + row * h;
  cell.bottom = cell.top + h;
  if (kind == DK_ASCII) {
    // Character cells start c + 1 pixels apart but are c + 2 wide, so neighbours overlap by one
    // pixel.
    cell.left = r.left - 1 + c + col * (c + 1);
    cell.right = cell.left + c + 2;
  } else {
    cell.left = r.left + c / 2 + col * (UnitWidth(kind) + 1) * c;
    cell.right = cell.left + (UnitWidth(kind) + 1) * c;
  }
  return cell;
}
