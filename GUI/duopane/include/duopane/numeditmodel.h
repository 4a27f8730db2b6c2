#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

/// The kinds of value the in-place editor takes.
enum NumEditKind : int { NEK_DEC = 0, NEK_HEX, NEK_BIN, NEK_OCT, NEK_CHAR };

/// The in-place editor's value, range, digits and key filter, without a window.
class TALVEX_EXPORT NumEditModel {
 public:
  /// range 0: minimum..maximum as given (exchanged when reversed); 1: 0..0xFF; 2: 0..0xFFFF. A
  /// value outside the range becomes the minimum. Returns the text to show (also the first text).
  std::string SetValue(uint32_t value, int kind, int range, uint32_t minimum, uint32_t maximum);
  /// The number a text stands for in the kind's base, up to the first character that is not a digit.
  uint32_t GetValue(const std::string& text) const;
  bool IsValid(const std::string& text) const {
    uint32_t v = GetValue(text);
    return m_minimum <= v && v <= m_maximum;
  }
  bool IsChanged(const std::string& text) const { return text != m_firstText; }
  /// The character to insert for a typed one, 0 to drop it; control characters pass unchanged.
  char FilterChar(char ch, int textLength, bool hasSelection) const;

  int Kind() const { return m_kind; }
  int Digits() const { return m_digits; }
  uint32_t Value() const { return m_value; }
  uint32_t Minimum() const { return m_minimum; }
  uint32_t Maximum() const { return m_maximum; }
  const std::string& FirstText() const { return m_firstText; }

 private:
  int m_kind = NEK_DEC;
  uint32_t m_value = 0, m_minimum = 0, m_maximum = 0;
  int m_digits = 1;
  std::string m_firstText;
};
