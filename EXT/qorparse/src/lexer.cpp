/*
 * Turns source text into tokens on demand. Lexer::Next takes a token from the queue ahead_ if Peek
 * has filled it and otherwise calls Scan, which skips blanks and comments and chooses how to read
 * on from the first character. The scanning methods share the cursor pos_, the counter line_ and
 * the flag lineStart_, and leave pos_ where the next scan begins. Errors go through Fail, which
 * throws, so the first one ends the scan. As text_ is a view, the source buffer must outlive the
 * Lexer. KeywordText and Describe turn tokens back into words for messages.
 */
#include "lexer.h"

#include <array>
#include <cctype>
#include <utility>

namespace qorparse {
namespace {

// The limit covers a whole qualified name with its dots, since ScanWord reads "a.b.c" as one word.
// ScanDirective uses it too, to cut an unknown directive name short in its message.
constexpr size_t kMaxName = 255;
constexpr size_t kMaxLiteral = 65535;  // a catalogue string holds at most this many bytes

struct KeywordEntry {
  const char* text;
  Kw kw;
};

// Read in both directions, by LookUpKeyword and KeywordText. The size is part of the type, so a
// new word needs a new count here as well as a new Kw.
constexpr std::array<KeywordEntry, 41> kKeywords = {{
    {"set", Kw::Set},
    {"binbit", Kw::Binbit},
    {"decbit", Kw::Decbit},
    {"hexbyte", Kw::Hexbyte},
    {"decbyte", Kw::Decbyte},
    {"string", Kw::String},
    {"peekstring", Kw::Peekstring},
    {"peekdata", Kw::Peekdata},
    {"dns_string", Kw::DnsString},
    {"sequence", Kw::Sequence},
    {"packet", Kw::Packet},
    {"loop", Kw::Loop},
    {"lsbi", Kw::Lsbi},
    {"payload", Kw::Payload},
    {"signed", Kw::Signed},
    {"fmt_dot", Kw::FmtDot},
    {"fmt_line", Kw::FmtLine},
    {"fmt_apn", Kw::FmtApn},
    {"fmt_ip6", Kw::FmtIp6},
    {"fmt_ascII", Kw::FmtAscii},
    {"fmt_bcd", Kw::FmtBcd},
    {"false", Kw::False},
    {"true", Kw::True},
    {"align", Kw::Align},
    {"var", Kw::Var},
    {"desc", Kw::Desc},
    {"gpid", Kw::Gpid},
    {"header", Kw::Header},
    {"org", Kw::Org},
    {"left_bits", Kw::LeftBits},
    {"if", Kw::If},
    {"else", Kw::Else},
    {"while", Kw::While},
    {"switch", Kw::Switch},
    {"case", Kw::Case},
    {"default", Kw::Default},
    {"break", Kw::Break},
    {"sizeof", Kw::Sizeof},
    {"within", Kw::Within},
    {"continue", Kw::Continue},
    {"", Kw::None},
}};

// The match is exact and case-sensitive: "set" is reserved, while "Set" and "set.x" are ordinary
// names.
Kw LookUpKeyword(std::string_view word) {
  for (const auto& entry : kKeywords) {
    if (entry.kw != Kw::None && word == entry.text) return entry.kw;
  }
  return Kw::None;
}

// The cast matters because isalpha and its relatives are undefined for negative values, which a
// plain char may hold for bytes from 0x80 up.
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; callers test for the negative
// value before they shift the result.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Keeps control characters out of messages: the byte 7 becomes "byte 0x07", its high half picking
// the first digit and its low half the second.
std::string Printable(char c) {
  if (std::isprint(static_cast<unsigned char>(c))) return std::string("'") + c + "'";
  static const char* digits = "0123456789ABCDEF";
  unsigned char u = static_cast<unsigned char>(c);
  return std::string("byte 0x") + digits[u >> 4] + digits[u & 15];
}

}  // namespace

const char* KeywordText(Kw kw) {
  for (const auto& entry : kKeywords) {
    if (entry.kw == kw) return entry.text;
  }
  return "";
}

// Names, keywords and numbers are shown with their value, but strings and byte strings by kind
// alone, so their raw bytes do not reach a message. The switch has no default, which lets a
// compiler warn when a new Tok is left out.
std::string Describe(const Token& token) {
  switch (token.kind) {
    case Tok::End:
      return "end of file";
    case Tok::Ident:
      return "'" + token.text + "'";
    case Tok::Keyword:
      return std::string("'") + KeywordText(token.kw) + "'";
    case Tok::Number:
      return "number " + std::to_string(token.number);
    case Tok::String:
      return "a string";
    case Tok::Bytes:
      return "a byte string";
    case Tok::Include:
      return "#include";
    case Tok::Define:
      return "'::='";
    case Tok::Colon:
      return "':'";
    case Tok::Semi:
      return "';'";
    case Tok::Comma:
      return "','";
    case Tok::LBrace:
      return "'{'";
    case Tok::RBrace:
      return "'}'";
    case Tok::LParen:
      return "'('";
    case Tok::RParen:
      return "')'";
    case Tok::LBracket:
      return "'['";
    case Tok::RBracket:
      return "']'";
    case Tok::DotDot:
      return "'..'";
    case Tok::Assign:
      return "'='";
    case Tok::Eq:
      return "'=='";
    case Tok::Ne:
      return "'!='";
    case Tok::Lt:
      return "'<'";
    case Tok::Le:
      return "'<='";
    case Tok::Gt:
      return "'>'";
    case Tok::Ge:
      return "'>='";
    case Tok::Plus:
      return "'+'";
    case Tok::Minus:
      return "'-'";
    case Tok::Star:
      return "'*'";
    case Tok::Slash:
      return "'/'";
    case Tok::Amp:
      return "'&'";
    case Tok::AmpAmp:
      return "'&&'";
    case Tok::Bar:
      return "'|'";
    case Tok::BarBar:
      return "'||'";
  }
  return "a token";
}

// Declared [[noreturn]], so a case in Scan may end in Fail without a break.
void Lexer::Fail(int line, const std::string& message) const { throw SyntaxError{line, message}; }

// Scans just as far as needed: Peek(2) on an empty queue reads three tokens. The reference points
// into the deque, where later Peek calls leave it valid, but it dies once Next removes that token.
const Token& Lexer::Peek(size_t n) {
  while (ahead_.size() <= n) ahead_.push_back(Scan());
  return ahead_[n];
}

// The queue must be emptied first, because pos_ already stands behind the queued tokens.
Token Lexer::Next() {
  if (ahead_.empty()) return Scan();
  Token token = std::move(ahead_.front());
  ahead_.pop_front();
  return token;
}

// Both "//" and "--" open a comment, so two adjacent minus signs never become Minus tokens: "a--1"
// ends after a, while "a - -1" gives two of them. A line comment stops in front of its newline, so
// that the next round counts the line and sets lineStart_.
void Lexer::SkipBlanksAndComments() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == '\n') {
      ++line_;
      ++pos_;
      lineStart_ = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++pos_;
    } else if ((c == '/' || c == '-') && pos_ + 1 < text_.size() && text_[pos_ + 1] == c) {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
      int startLine = line_;
      pos_ += 2;
      for (;;) {
        // Closing takes two characters, so fewer than that left means the comment stays open. The
        // message names the opening line, as the cursor is at the end of the text by now.
        if (pos_ + 1 >= text_.size()) Fail(startLine, "comment \"/*\" is not closed");
        if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
          pos_ += 2;
          break;
        }
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
    } else {
      return;
    }
  }
}

Token Lexer::Scan() {
  SkipBlanksAndComments();
  Token token;
  // Read after the skipping, so it is the token's own line. At the end of the text the default
  // kind End is returned, and again on each further call.
  token.line = line_;
  if (pos_ >= text_.size()) return token;
  bool atLineStart = lineStart_;
  // Cleared for whatever token follows; the old value is kept in atLineStart for the directive
  // check below.
  lineStart_ = false;
  char c = text_[pos_];
  // Yields a zero byte past the end, so the checks for longer operators need no bounds test of
  // their own.
  auto next = [&](size_t k) { return pos_ + k < text_.size() ? text_[pos_ + k] : '\0'; };
  auto punct = [&](Tok kind, size_t width) {
    pos_ += width;
    token.kind = kind;
    return token;
  };
  if (c == '#') {
    if (!atLineStart) Fail(line_, "a directive (\"#\") must start its line");
    return ScanDirective(line_);
  }
  if (IsWordStart(c)) return ScanWord(line_);
  if (std::isdigit(static_cast<unsigned char>(c))) return ScanNumber(line_);
  switch (c) {
    case '"':
      return ScanString(line_);
    case '\'':
      return ScanBytes(line_);
    case ':':
      // Without the "=" the two colons come out as two Colon tokens.
      if (next(1) == ':' && next(2) == '=') return punct(Tok::Define, 3);
      return punct(Tok::Colon, 1);
    case ';':
      return punct(Tok::Semi, 1);
    case ',':
      return punct(Tok::Comma, 1);
    case '{':
      return punct(Tok::LBrace, 1);
    case '}':
      return punct(Tok::RBrace, 1);
    case '(':
      return punct(Tok::LParen, 1);
    case ')':
      return punct(Tok::RParen, 1);
    case '[':
      return punct(Tok::LBracket, 1);
    case ']':
      return punct(Tok::RBracket, 1);
    case '.':
      // A single dot is no token; it leaves the switch and ends in the error at the bottom. Dots
      // inside names never get here, as ScanWord takes them.
      if (next(1) == '.') return punct(Tok::DotDot, 2);
      break;
    case '=':
      if (next(1) == '=') return punct(Tok::Eq, 2);
      return punct(Tok::Assign, 1);
    case '!':
      if (next(1) == '=') return punct(Tok::Ne, 2);
      Fail(line_, "operator '!' is not supported; compare with 0 instead");
    case '<':
      // Must come before the shorter matches, or "a << b" would pass as two Lt tokens.
      if (next(1) == '<') Fail(line_, "operator '<<' is not supported");
      if (next(1) == '=') return punct(Tok::Le, 2);
      return punct(Tok::Lt, 1);
    case '>':
      if (next(1) == '>') Fail(line_, "operator '>>' is not supported");
      if (next(1) == '=') return punct(Tok::Ge, 2);
      return punct(Tok::Gt, 1);
    case '+':
      return punct(Tok::Plus, 1);
    case '-':
      return punct(Tok::Minus, 1);
    case '*':
      return punct(Tok::Star, 1);
    case '/':
      return punct(Tok::Slash, 1);
    case '&':
      if (next(1) == '&') return punct(Tok::AmpAmp, 2);
      return punct(Tok::Amp, 1);
    case '|':
      if (next(1) == '|') return punct(Tok::BarBar, 2);
      return punct(Tok::Bar, 1);
    case '%':
    case '^':
    case '~':
      Fail(line_, std::string("operator '") + c + "' is not supported");
    default:
      break;
  }
  Fail(line_, "unexpected " + Printable(c));
}

Token Lexer::ScanDirective(int line) {
  ++pos_;  // '#'
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  size_t start = pos_;
  while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
  std::string_view word = text_.substr(start, pos_ - start);
  if (word != "include") {
    Fail(line, word.empty() ? std::string("a directive name must follow \"#\"")
                            : "unknown directive \"#" + std::string(word.substr(0, kMaxName)) + "\"");
  }
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  if (pos_ >= text_.size() || text_[pos_] != '"') Fail(line, "#include needs a file name in double quotes");
  Token name = ScanString(line);
  if (name.text.empty()) Fail(line, "#include needs a file name");
  // The escape "\0" or "\x00" can put such a byte into the name.
  if (name.text.find('\0') != std::string::npos) Fail(line, "a file name cannot hold a zero byte");
  // The rest of the line may hold only blanks and a comment.
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) ++pos_;
  if (pos_ < text_.size() && text_[pos_] != '\n') {
    // Checks just the two opening characters and leaves pos_ on them; the next Scan skips the
    // comment itself.
    bool comment = pos_ + 1 < text_.size() &&
                   ((text_[pos_] == '/' && (text_[pos_ + 1] == '/' || text_[pos_ + 1] == '*')) ||
                    (text_[pos_] == '-' && text_[pos_ + 1] == '-'));
    if (!comment) Fail(line, "unexpected text after #include \"" + name.text + "\"");
  }
  name.kind = Tok::Include;
  name.line = line;
  return name;
}

Token Lexer::ScanWord(int line) {
  size_t start = pos_;
  for (;;) {
    while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
    // A dot joins words of a qualified name (Ip.len); ".." is the range mark.
    if (pos_ + 1 < text_.size() && text_[pos_] == '.' && IsWordStart(text_[pos_ + 1])) {
      // In "a..b" the character after the first dot starts no word, so the name ends at "a" and
      // Scan then reads ".." as DotDot.
      ++pos_;
      continue;
    }
    break;
  }
  Token token;
  token.line = line;
  token.text.assign(text_.substr(start, pos_ - start));
  if (token.text.size() > kMaxName) Fail(line, "a name is longer than 255 characters");
  // Looked up with its dots, so a qualified name becomes a keyword only if the table holds it
  // whole.
  token.kw = LookUpKeyword(token.text);
  token.kind = token.kw == Kw::None ? Tok::Ident : Tok::Keyword;
  return token;
}

Token Lexer::ScanNumber(int line) {
  Token token;
  token.line = line;
  token.kind = Tok::Number;
  uint64_t value = 0;
  bool overflow = false;
  size_t start = pos_;
  if (text_[pos_] == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
    pos_ += 2;
    size_t digits = 0;
    while (pos_ < text_.size() && HexValue(text_[pos_]) >= 0) {
      // If one of the top four bits is set, the next shift would drop it. With a 1 and sixteen
      // zeros after "0x", the value is 1 << 60 before the last digit, so the flag is set and the
      // shift leaves 0.
      if (value >> 60) overflow = true;
      value = value << 4 | uint64_t(HexValue(text_[pos_]));
      ++pos_;
      ++digits;
    }
    if (digits == 0) Fail(line, "hexadecimal digits must follow \"0x\"");
  } else {
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      uint64_t digit = uint64_t(text_[pos_] - '0');
      // Asks beforehand whether value * 10 + digit would pass UINT64_MAX, without computing a
      // number that could wrap.
      if (value > (UINT64_MAX - digit) / 10) overflow = true;
      value = value * 10 + digit;
      ++pos_;
    }
  }
  // A number must not run into a word or a lone dot: "12ab" and "1.5" fail, while "1..5" stops in
  // front of the range mark.
  if (pos_ < text_.size() && (IsWordChar(text_[pos_]) ||
                              (text_[pos_] == '.' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '.')))) {
    // Collects the rest of the bad number for the message, cut at 40 characters.
    size_t end = pos_;
    while (end < text_.size() && (IsWordChar(text_[end]) || text_[end] == '.') && end - start < 40) ++end;
    Fail(line, "bad number \"" + std::string(text_.substr(start, end - start)) + "\"");
  }
  // The flag is needed beside the range test, because a wrapped value can look small:
  // 18446744073709551616 wraps to 0. The largest number accepted is 4294967295.
  if (overflow || value > 0xFFFFFFFFull) {
    Fail(line, "number " + std::string(text_.substr(start, std::min<size_t>(pos_ - start, 40))) +
                   " does not fit in 32 bits");
  }
  token.number = value;
  token.text.assign(text_.substr(start, pos_ - start));
  return token;
}

// Starts on the opening quote, which ScanDirective also relies on. The token keeps the line of
// that quote even if the string continues on later lines.
Token Lexer::ScanString(int line) {
  Token token;
  token.line = line;
  token.kind = Tok::String;
  ++pos_;  // opening quote
  for (;;) {
    if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(line, "string is not closed on its line");
    char c = text_[pos_++];
    if (c == '"') break;
    if (c != '\\') {
      token.text.push_back(c);
    } else {
      if (pos_ >= text_.size()) Fail(line, "string is not closed on its line");
      char e = text_[pos_++];
      switch (e) {
        case 'n':
          token.text.push_back('\n');
          break;
        case 'r':
          token.text.push_back('\r');
          break;
        case 't':
          token.text.push_back('\t');
          break;
        // Takes no further digits: "\012" is a zero byte followed by "1" and "2".
        case '0':
          token.text.push_back('\0');
          break;
        case '\\':
          token.text.push_back('\\');
          break;
        case '"':
          token.text.push_back('"');
          break;
        case '\'':
          token.text.push_back('\'');
          break;
        // Neither the backslash nor the newline is stored, but blanks that open the next line are.
        // The line must be counted here, since SkipBlanksAndComments never sees this newline.
        case '\n':
          ++line_;
          break;  // a backslash at the end of the line continues the string
        // The same continuation for lines that end in "\r\n"; a lone "\r" is refused.
        case '\r':
          if (pos_ < text_.size() && text_[pos_] == '\n') {
            ++pos_;
            ++line_;
            break;
          }
          Fail(line_, "unknown escape in string");
        // Reads exactly two digits, so "\x41B" gives "A" and then "B". Past the end of the text a
        // digit counts as -1 and fails the test.
        case 'x': {
          int hi = pos_ < text_.size() ? HexValue(text_[pos_]) : -1;
          int lo = pos_ + 1 < text_.size() ? HexValue(text_[pos_ + 1]) : -1;
          if (hi < 0 || lo < 0) Fail(line_, "\"\\x\" needs two hexadecimal digits");
          token.text.push_back(char(hi << 4 | lo));
          pos_ += 2;
          break;
        }
        default:
          Fail(line_, "unknown escape \"\\" + std::string(1, e) + "\" in string");
      }
    }
    // Tested after each character, so 65535 bytes pass and the next one fails.
    if (token.text.size() > kMaxLiteral) Fail(line, "string is longer than 65535 bytes");
  }
  return token;
}

// Gathers the digits first and pairs them afterwards, because the pairing depends on whether their
// total is odd. Blanks are dropped, so 'A BC' reads the same as 'ABC'.
Token Lexer::ScanBytes(int line) {
  Token token;
  token.line = line;
  token.kind = Tok::Bytes;
  ++pos_;  // opening quote
  std::string digits;
  for (;;) {
    if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(line, "byte string is not closed on its line");
    char c = text_[pos_++];
    if (c == '\'') break;
    if (c == ' ' || c == '\t') continue;
    if (HexValue(c) < 0) Fail(line, "a byte string holds hexadecimal digits only, not " + Printable(c));
    digits.push_back(c);
    // Two digits make one byte, so up to 131070 digits are taken.
    if (digits.size() > 2 * kMaxLiteral) Fail(line, "byte string is longer than 65535 bytes");
  }
  if (digits.empty()) Fail(line, "byte string is empty");
  // An odd count of digits is read as if a 0 led them: 'ABC' is 0x0A 0xBC.
  if (digits.size() % 2) digits.insert(digits.begin(), '0');
  for (size_t i = 0; i < digits.size(); i += 2) {
    token.text.push_back(char(HexValue(digits[i]) << 4 | HexValue(digits[i + 1])));
  }
  return token;
}

}  // namespace qorparse
