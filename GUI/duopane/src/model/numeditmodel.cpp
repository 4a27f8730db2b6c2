/*
 * Turns a number into the text of an edit field and back, and filters what is typed into it.
 * SetValue comes first: it fixes the kind, the bounds and the digit limit that GetValue and
 * FilterChar then work by. GetValue reads the text without checking it against the bounds.
 */
#include "duopane/numeditmodel.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Zero still takes one digit. 255 has 3 digits in base 10 and 2 in base 16.
int DigitsOf(uint32_t value, uint32_t base) {
  int digits = 1;
  while (value >= base) {
    value /= base;
    ++digits;
  }
  return digits;
}

int DigitValue(char ch, int kind) {
  int v = -1;
  if (ch >= '0' && ch <= '9')
    v = ch - '0';
  else if (ch >= 'A' && ch <= 'F')
    v = ch - 'A' + 10;
  else if (ch >= 'a' && ch <= 'f')
    v = ch - 'a' + 10;
  const int base = kind == NEK_HEX ? 16 : kind == NEK_BIN ? 2 : kind == NEK_OCT ? 8 : 10;
  return v < base ? v : -1;
}

}  // namespace

std::string NumEditModel::SetValue(uint32_t value, int kind, int range, uint32_t minimum, uint32_t maximum) {
  if (range == 1) {
    minimum = 0;
    maximum = 0xFF;
  } else if (range == 2) {
    minimum = 0;
    maximum = 0xFFFF;
  } else if (maximum < minimum) {
    std::swap(minimum, maximum);
  }
  m_minimum = minimum;
  m_maximum = maximum;
  m_kind = kind;
  // A value outside the bounds becomes the minimum, not the nearer bound: with range 1, 300 turns
  // into 0.
  m_value = value < minimum || value > maximum ? minimum : value;
  char text[40];
  std::string out;
  switch (kind) {
    case NEK_HEX:
      m_digits = DigitsOf(maximum, 16);
      std::snprintf(text, sizeof text, "%0*X", m_digits, unsigned(m_value));
      out = text;
      break;
    case NEK_BIN: {
      m_digits = 0;
      for (uint32_t m = maximum; m; m >>= 1) ++m_digits;
      if (m_digits == 0) m_digits = 1;
      for (int bit = m_digits - 1; bit >= 0; --bit) {
        // A dash follows bits 16, 8 and so on but not bit 0. m_digits counts the bits alone,
        // without dashes.
        out += (m_value >> bit) & 1 ? '1' : '0';
        if (bit % 8 == 0 && bit) out += '-';
      }
      break;
    }
    case NEK_OCT:
      m_digits = DigitsOf(maximum, 8);
      std::snprintf(text, sizeof text, "%o", unsigned(m_value));
      out = text;
      break;
    case NEK_CHAR:
      m_digits = 1;
      // Control characters show as a dot, and GetValue then reads that dot's own code.
      out.assign(1, m_value < 0x20 ? '.' : char(m_value));
      break;
    default:
      // An unknown kind is stored as decimal, so that reading and filtering agree with the text
      // made here.
      m_kind = NEK_DEC;
      m_digits = DigitsOf(maximum, 10);
      std::snprintf(text, sizeof text, "%u", unsigned(m_value));
      out = text;
      break;
  }
  m_firstText = out;
  return out;
}

uint32_t NumEditModel::GetValue(const std::string& text) const {
  if (m_kind == NEK_CHAR) return text.empty() ? 0 : uint8_t(text[0]);
  const uint32_t base = m_kind == NEK_HEX ? 16 : m_kind == NEK_BIN ? 2 : m_kind == NEK_OCT ? 8 : 10;
  uint64_t value = 0;
  for (char ch : text) {
    if (ch == '-' && m_kind == NEK_BIN) continue;  // the separators between groups of 8 bits
    int d = DigitValue(ch, m_kind);
    // Reading stops at the first character that is no digit of the base: hex 12G4 gives 0x12, and
    // an empty text gives 0.
    if (d < 0) break;
    // A text too long for 32 bits stays above every range.
    value = std::min<uint64_t>(value * base + uint64_t(d), 0xFFFFFFFFull);
  }
  return uint32_t(value);
}

char NumEditModel::FilterChar(char ch, int textLength, bool hasSelection) const {
  // Control characters such as backspace pass even when the text is full; a result of 0 means the
  // key is dropped.
  if (uint8_t(ch) < 0x20) return ch;
  // A full text still takes a character when there is a selection, since typing replaces it.
  if (textLength >= m_digits && !hasSelection) return 0;
  if (m_kind == NEK_HEX && ch >= 'a' && ch <= 'f') ch = char(ch - 'a' + 'A');
  switch (m_kind) {
    case NEK_DEC:
      return ch >= '0' && ch <= '9' ? ch : 0;
    case NEK_HEX:
      return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') ? ch : 0;
    case NEK_BIN:
      return ch == '0' || ch == '1' ? ch : 0;
    case NEK_OCT:
      return ch >= '0' && ch <= '7' ? ch : 0;
    default:
      return ch;
  }
}
