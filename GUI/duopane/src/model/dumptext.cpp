// What the cells, the binary bit marks and the tooltip say.

#include <algorithm>
#include <cstdio>

#include "duopane/dumpmodel.h"

namespace {

// The bits of value, most significant first, in groups of 8 joined by "-".
std::string BinaryDigits(uint32_t value, int bytes) {
  // The dash goes in before each group except the first, so none trails: 0x1234 in 2 bytes gives
  // 00010010-00110100.
  std::string text;
  for (int i = bytes - 1; i >= 0; --i) {
    if (!text.empty()) text += '-';
    for (int bit = 7; bit >= 0; --bit) text += (value >> (8 * i + bit)) & 1 ? '1' : '0';
  }
  return text;
}

// Each format takes its width through * ahead of the value, and snprintf cuts the text at 39
// characters.
std::string Printf(const char* format, unsigned width, uint32_t value) {
  char text[40];
  std::snprintf(text, sizeof text, format, width, unsigned(value));
  return text;
}

// Left, Right and Mid clamp instead of throwing, because BinaryPieces passes them counts that may
// be zero, negative or longer than the text.
std::string Left(const std::string& t, int k) { return k <= 0 ? std::string() : t.substr(0, size_t(k)); }
std::string Right(const std::string& t, int k) {
  if (k <= 0) return {};
  return size_t(k) >= t.size() ? t : t.substr(t.size() - size_t(k));
}
std::string Mid(const std::string& t, int i, int k) {
  if (k <= 0 || i < 0 || size_t(i) >= t.size()) return {};
  return t.substr(size_t(i), size_t(k));
}

}  // namespace

// The digits get a blank on both sides; BinaryPieces and the A field of FormatTooltip rely on the
// leading one.
std::string DumpModel::ValueText(int kind, uint32_t value) const {
  const int bytes = Words() ? 2 : 1;
  std::string digits;
  switch (kind) {
    case DK_ADDRESS: {
      int w = UnitWidth(DK_ADDRESS);
      digits = Printf("%0*X", unsigned(w), value);
      // Padding has made the text at least w long, so the cut keeps the low w digits: with w 4,
      // 12345 becomes 2345.
      digits = digits.substr(digits.size() - size_t(w));
      break;
    }
    case DK_HEX:
      digits = Printf("%0*X", unsigned(2 * bytes), value);
      break;
    case DK_DEC:
      digits = Printf("%*u", unsigned(UnitWidth(DK_DEC)), value);
      break;
    case DK_BIN:
      digits = BinaryDigits(value, bytes);
      break;
    case DK_OCT:
      digits = Printf("%*o", unsigned(UnitWidth(DK_OCT)), value);
      break;
    case DK_ASCII: {
      // Even a word shows just its low byte here, and a control character stays raw while
      // m_substitute is 0.
      char ch = char(value & 0xFF);
      if (uint8_t(ch) < 0x20 && m_substitute) ch = char(m_substitute);
      digits.assign(1, ch);
      break;
    }
    default:
      break;
  }
  return " " + digits + " ";
}

std::string DumpModel::CellText(int kind, int unit) const {
  return ValueText(kind, kind == DK_ADDRESS ? uint32_t(unit + m_base) : ReadUnit(unit, false));
}

std::vector<BinaryPiece> DumpModel::BinaryPieces(int unit) const {
  const std::string full = CellText(DK_BIN, unit);
  if (m_bitFirst == -1 || m_bitLast == -1) return {{full, false}};
  // A range given last bit first marks the same bits (taken as given, the pieces would overlap).
  const int S = std::min(m_bitFirst, m_bitLast), E = std::max(m_bitFirst, m_bitLast), u8 = 8 * unit;
  // The first eight digits carry the marks (in word mode the rest follows plain).
  const std::string t = full.substr(0, 9) + " ";
  // Digit n of t, counted from 0, sits at index n + 1 after the blank, and the pieces joined
  // together give the whole cell again.
  std::vector<BinaryPiece> pieces;
  auto add = [&](std::string text, bool marked) {
    if (!text.empty()) pieces.push_back({std::move(text), marked});
  };
  if (!m_lsbFirst) {
    // Bits count from the left here: bits 2 to 4 of unit 0 split t into 3 plain, 3 marked and 4
    // plain characters.
    if (u8 <= S && E <= u8 + 8) {
      add(Left(t, S - u8 + 1), false);
      add(Mid(t, S - u8 + 1, E - S + 1), true);
      add(Right(t, u8 + 8 - E), false);
    } else if (u8 <= S && E >= u8 + 8) {
      // A unit well before the range lands here too: with S 20 and unit 0, Left takes all ten
      // characters and Right gets a negative count.
      add(Left(t, S - u8 + 1), false);
      add(Right(t, u8 + 9 - S), true);
    } else if (S <= u8 && E <= u8 + 8) {
      add(Left(t, E - u8 + 2), true);
      add(Right(t, u8 + 8 - E), false);
    } else if (S <= u8 && E > u8 + 8) {
      add(t, true);
    } else {
      add(t, false);
    }
  } else {
    // Bits count from the right here, so the counts change sides: bits 2 to 4 of unit 0 give 4
    // plain, 3 marked and 3 plain characters.
    if (u8 <= S && E <= u8 + 8) {
      add(Left(t, u8 + 8 - E), false);
      add(Mid(t, u8 + 8 - E, E - S + 1), true);
      add(Right(t, S - u8 + 1), false);
    } else if (u8 <= S && E >= u8 + 8) {
      add(Left(t, u8 + 9 - S), true);
      add(Right(t, S - u8 + 1), false);
    } else if (S <= u8 && E <= u8 + 8) {
      add(Left(t, u8 + 8 - E), false);
      add(Right(t, E - u8 + 2), true);
    } else if (S <= u8 && E > u8 + 8) {
      add(t, true);
    } else {
      add(t, false);
    }
  }
  if (full.size() > t.size() && !pieces.empty()) {
    // In word mode t ends in a blank where the cell has its dash, so the blank is dropped and the
    // text goes on from the dash.
    pieces.back().text.pop_back();
    add(full.substr(9), false);
  }
  return pieces;
}

std::string DumpModel::FormatTooltip(int unit) const {
  const std::string& f = m_tooltipFormat;
  std::string out;
  size_t lineStart = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    int order = 0, size = 0;
    // The marks may stand in either order and a later one replaces an earlier one of its sort:
    // %+2H reads two bytes with order 1 and prints four digits.
    for (++i; i < f.size(); ++i) {
      char m = f[i];
      if (m == '+' || m == '-')
        order = m == '+' ? 1 : 2;
      else if (m >= '0' && m <= '4')
        size = m - '0';
      else
        break;
    }
    if (i >= f.size()) break;
    const int bytes = size ? size : (Words() ? 2 : 1);
    const uint32_t value = ReadUnit(unit, false, order, size);
    switch (char ch = f[i]) {
      case 'H':
        out += Printf("%0*X", unsigned(2 * bytes), value);
        break;
      case 'D':
        out += std::to_string(value);
        break;
      case 'B':
        out += BinaryDigits(value, bytes);
        break;
      case 'O':
        out += Printf("%*o", 0, value);
        break;
      case 'A': {
        std::string cell = ValueText(DK_ASCII, value);
        out += cell.substr(1, 1);
        break;
      }
      case 'R': {
        // Without a size the address width is rounded up to an even count, so 5 gives 6 digits;
        // the unit is printed without the base address.
        int digits = 2 * (size ? size : (UnitWidth(DK_ADDRESS) + 1) / 2);
        out += Printf("%0*X", unsigned(digits), uint32_t(unit));
        break;
      }
      case 'n':
        out += "\r\n";
        lineStart = out.size();
        break;
      case 't':
        // Tab stops lie 4 apart, counted from the last %n: column 5 gets 3 blanks, and column 4
        // gets a full 4.
        out.append(4 - (out.size() - lineStart) % 4, ' ');
        break;
      default:
        out += ch;
        break;
    }
  }
  return out;
}
