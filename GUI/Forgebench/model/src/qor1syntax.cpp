/*
 * Scans one source line at a time and turns it into colour blocks, with strings, comments and
 * directives kept as state bits. ParseLine walks the characters once, gathers words and hands each
 * finished one to ClassifyWord, which tries keywords first, then the index, then numbers.
 * Classifying also declares names in the index, so a type is known on later lines only once its
 * own line was parsed with blocks. A call without blocks skips the word work and only moves the
 * state on.
 */
#include "forgebench/qor1syntax.h"

#include <algorithm>
#include <array>
#include <string>

#include "textpad/colorindex.h"

namespace qor1 {

namespace {

constexpr std::array<std::string_view, 27> kKeywordsA = {
    "binbit",  "decbit",  "hexbyte",   "decbyte", "string",   "peekstring", "sequence",
    "false",   "true",    "align",     "signed",  "var",      "set",        "desc",
    "gpid",    "lsbi",    "header",    "org",     "payload",  "fmt_dot",    "fmt_line",
    "fmt_apn", "fmt_ip6", "fmt_ascII", "fmt_bcd", "peekdata", "dns_string"};
constexpr std::array<std::string_view, 13> kKeywordsB = {"left_bits", "if",      "else",    "while", "switch",
                                                         "case",      "default", "break",   "loop",  "sizeof",
                                                         "within",    "packet",  "continue"};

bool IsWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'.';
}
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The colour of plain text in state.
int BaseColour(uint32_t state) {
  // Comment bits come first because a comment can open inside a directive: 2 + 4 = 6 still gives
  // the comment colour.
  if (state & (STATE_LINE_COMMENT | STATE_BLOCK_COMMENT)) return COLORINDEX_COMMENT;
  if (state & (STATE_STRING | STATE_CHAR)) return COLORINDEX_STRING;
  if (state & STATE_DIRECTIVE) return COLORINDEX_PREPROCESSOR;
  return COLORINDEX_NORMALTEXT;
}

// Appends a block; a block at the last block's column replaces it, one before it is dropped.
void AddBlock(TextBlockList* blocks, size_t column, int colour) {
  if (!blocks) return;
  if (!blocks->empty()) {
    TEXTBLOCK& last = blocks->back();
    if (size_t(last.m_nCharPos) > column) return;
    // A word at column 0 lands on the line's opening block and takes it over, leaving no empty
    // block behind.
    if (size_t(last.m_nCharPos) == column) {
      last.m_nColorIndex = colour;
      return;
    }
  }
  blocks->push_back({int(column), colour});
}

}  // namespace

const std::string_view kBuiltInTypes[11] = {"sequence", "decbyte",    "decbit",     "binbit",
                                            "hexbyte",  "string",     "peekstring", "packet",
                                            "set",      "dns_string", "peekdata"};

bool IsKeywordA(std::string_view word) {
  return std::find(kKeywordsA.begin(), kKeywordsA.end(), word) != kKeywordsA.end();
}
bool IsKeywordB(std::string_view word) {
  return std::find(kKeywordsB.begin(), kKeywordsB.end(), word) != kKeywordsB.end();
}

bool IsNumber(std::string_view word) {
  // A bare "0x" is too short for this test and then fails the decimal one at the x.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    return std::all_of(word.begin() + 2, word.end(), IsHexDigit);
  if (word.empty() || word[0] < '0' || word[0] > '9') return false;
  return std::all_of(word.begin() + 1, word.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
  });
}

namespace {

// The colour of the word [start, start + length) of a line, 0 for none.
int ClassifyWord(Qor1LineKey line, std::u16string_view text, size_t start, size_t length, CQor1Index& index) {
  std::string word;
  word.reserve(length);
  for (char16_t c : text.substr(start, length)) word.push_back(char(c));  // word characters are ASCII
  if (IsKeywordA(word)) return COLORINDEX_KEYWORD;
  if (IsKeywordB(word)) return COLORINDEX_KEYWORD2;
  // This runs before the plain lookups: it stamps a known declaration as seen, and without that
  // EndLine would drop the record.
  if (int colour = index.Recognise(line, text, start, length)) return colour;
  // The index stores names cut to kMaxName, so a longer word has to be cut the same way to be
  // found.
  word.resize(std::min(word.size(), CQor1Index::kMaxName));
  if (index.HasType(word)) return COLORINDEX_KNOWNTYPE;
  if (index.HasField(word)) return COLORINDEX_KNOWNFIELD;
  if (IsNumber(word)) return COLORINDEX_NUMBER;
  return 0;
}

}  // namespace

uint32_t ParseLine(uint32_t state, Qor1LineKey line, std::u16string_view text, TextBlockList* blocks,
                   CQor1Index& index) {
  if (blocks) {
    blocks->clear();
    index.BeginLine(line);
  }
  if (text.empty()) {
    if (blocks) index.EndLine(line);  // an emptied line declares nothing any more
    return state & STATE_BLOCK_COMMENT;
  }

  const bool directiveAllowed = state == 0 || state == STATE_BLOCK_COMMENT;
  bool blanksOnly = true;
  const size_t npos = std::u16string_view::npos;
  size_t wordStart = npos;
  const size_t n = text.size();
  AddBlock(blocks, 0, BaseColour(state));

  auto endWord = [&](size_t at) {
    if (wordStart == npos) return;
    if (int colour = ClassifyWord(line, text, wordStart, at - wordStart, index)) {
      AddBlock(blocks, wordStart, colour);
      AddBlock(blocks, at, BaseColour(state));
    }
    wordStart = npos;
  };

  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    const char16_t next = i + 1 < n ? text[i + 1] : u'\0';

    if (state & (STATE_STRING | STATE_CHAR)) {
      const char16_t quote = (state & STATE_STRING) ? u'"' : u'\'';
      if (c == u'\\') {
        ++i;  // the escaped character cannot end the literal
      } else if (c == quote) {
        state &= ~uint32_t(STATE_STRING | STATE_CHAR);
        AddBlock(blocks, i + 1, BaseColour(state));
      }
      continue;
    }
    if (state & STATE_BLOCK_COMMENT) {
      if (c == u'*' && next == u'/') {
        state &= ~uint32_t(STATE_BLOCK_COMMENT);
        ++i;
        AddBlock(blocks, i + 1, BaseColour(state));
      }
      continue;
    }

    const bool wordChar = blocks && IsWordChar(c);
    // A character outside a word closes the open word before its own colour is added, which keeps
    // the blocks in column order. Without blocks wordChar stays false, so no word ever starts.
    if (!wordChar) endWord(i);

    if ((c == u'/' && next == u'/') || (c == u'-' && next == u'-')) {
      AddBlock(blocks, i, COLORINDEX_COMMENT);
      state |= STATE_LINE_COMMENT;
      break;
    }
    if (c == u'/' && next == u'*') {
      AddBlock(blocks, i, COLORINDEX_COMMENT);
      state |= STATE_BLOCK_COMMENT;
      ++i;
      blanksOnly = false;
      continue;
    }
    // Comments are still found inside a directive, while quotes and words there are not.
    if (state & STATE_DIRECTIVE) continue;

    if (c == u'"' || c == u'\'') {
      AddBlock(blocks, i, COLORINDEX_STRING);
      state |= c == u'"' ? STATE_STRING : STATE_CHAR;
    } else if (c == u'#' && blanksOnly && directiveAllowed) {
      AddBlock(blocks, i, COLORINDEX_PREPROCESSOR);
      state |= STATE_DIRECTIVE;
    } else if (wordChar && wordStart == npos) {
      wordStart = i;
    }
    if (!IsBlank(c)) blanksOnly = false;
  }
  endWord(n);
  if (blocks) index.EndLine(line);

  // Blocks at the end of the line colour nothing.
  if (blocks)
    while (blocks->size() > 1 && size_t(blocks->back().m_nCharPos) >= n) blocks->pop_back();
  if (text.back() == u'\\') return state;
  return state & STATE_BLOCK_COMMENT;
}

}  // namespace qor1
