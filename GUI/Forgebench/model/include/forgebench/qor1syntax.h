#pragma once

#include <cstdint>
#include <string_view>

#include "forgebench/qor1index.h"
#include "textpad/textblock.h"

/// The colouring of QOR.1 source lines.
namespace qor1 {

/// What a line hands on to the next one.
enum LineState : uint32_t {
  STATE_LINE_COMMENT = 1,
  STATE_DIRECTIVE = 2,
  STATE_BLOCK_COMMENT = 4,
  STATE_STRING = 8,
  STATE_CHAR = 16,
};

/// Keyword list A (built-in types, flags and display forms) and list B (statements); whole words,
/// case-sensitive.
bool IsKeywordA(std::string_view word);
bool IsKeywordB(std::string_view word);
/// "0x" and at least one hexadecimal digit, or a decimal digit followed by digits, '+', '-', '.',
/// 'e' or 'E'.
bool IsNumber(std::string_view word);
/// The built-in types, entered in every fresh symbol index.
extern const std::string_view kBuiltInTypes[11];

/// Colours line (text, without its line end) given the state the previous line handed on.
/// blocks, when given, receives the line's blocks (cleared first), and its words are classified:
/// keywords, declarations (recorded in index), known types and fields, numbers. Without blocks
/// only the state is carried forward and index is not touched. Returns the state for the next
/// line: the whole state after a trailing backslash, otherwise only an open block comment.
uint32_t ParseLine(uint32_t state, Qor1LineKey line, std::u16string_view text, TextBlockList* blocks,
                   CQor1Index& index);

}  // namespace qor1
