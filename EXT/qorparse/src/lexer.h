#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qorparse {

/// A syntax error at a line; thrown inside the parser only and caught at its entry points.
struct SyntaxError {
  int line;
  std::string message;
};

enum class Tok {
  End,
  Ident,    ///< a name, possibly dotted (a.b.c)
  Keyword,  ///< a reserved word (kw)
  Number,   ///< number
  String,   ///< "..." (text holds the bytes)
  Bytes,    ///< '...' hex digits (text holds the bytes)
  Include,  ///< #include "file" (text holds the file name)
  Define,   ///< ::=
  Colon,    ///< :
  Semi,     ///< ;
  Comma,    ///< ,
  LBrace,
  RBrace,
  LParen,
  RParen,
  LBracket,
  RBracket,
  DotDot,  ///< ..
  Assign,  ///< =
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Plus,
  Minus,
  Star,
  Slash,
  Amp,
  AmpAmp,
  Bar,
  BarBar,
};

/// Reserved words: the built-in types, field flags and the words of statements and declarations.
enum class Kw {
  None,
  Set,
  Binbit,
  Decbit,
  Hexbyte,
  Decbyte,
  String,
  Peekstring,
  Peekdata,
  DnsString,
  Sequence,
  Packet,
  Loop,
  Lsbi,
  Payload,
  Signed,
  FmtDot,
  FmtLine,
  FmtApn,
  FmtIp6,
  FmtAscii,
  FmtBcd,
  False,
  True,
  Align,
  Var,
  Desc,
  Gpid,
  Header,
  Org,
  LeftBits,
  If,
  Else,
  While,
  Switch,
  Case,
  Default,
  Break,
  Sizeof,
  Within,
  Continue,
};

struct Token {
  Tok kind = Tok::End;
  Kw kw = Kw::None;
  std::string text;  ///< the word, or the bytes of a literal
  uint64_t number = 0;
  int line = 1;
};

/// The spelling of a reserved word, for messages.
const char* KeywordText(Kw kw);
/// A short description of a token, for messages ("'foo'", "end of file", "';'").
std::string Describe(const Token& token);

/// Splits QOR.1 source text into tokens. Comments ("//" and "--" to the end of the line,
/// "/* ... */") and blanks are skipped; "#include" is only recognised as the first word of a line.
/// Errors throw SyntaxError.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  /// The token n places ahead (0 = the next one), without consuming it; n is at most 2.
  const Token& Peek(size_t n = 0);
  /// Consumes and returns the next token.
  Token Next();

 private:
  Token Scan();
  void SkipBlanksAndComments();
  Token ScanDirective(int line);
  Token ScanWord(int line);
  Token ScanNumber(int line);
  Token ScanString(int line);
  Token ScanBytes(int line);
  [[noreturn]] void Fail(int line, const std::string& message) const;

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  bool lineStart_ = true;  ///< nothing but blanks and comments seen on the current line
  std::deque<Token> ahead_;
};

}  // namespace qorparse
