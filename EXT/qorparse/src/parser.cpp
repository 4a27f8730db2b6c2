/*
 * Turns the text of one source file into an unlinked syntax tree by recursive descent. The
 * top-level loop hands each item to the header, variable or definition parser; type specifications
 * and statements then call each other for nested bodies, and sizes, conditions and case values
 * share one expression parser. Names are stored as text and not looked up here. Variables declared
 * in bodies and the protocol header are held in the parser and reach the tree once the whole text
 * is read. The first syntax error is thrown as SyntaxError and ends the parse, so no partial tree
 * is returned.
 */
#include "parser.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "lexer.h"
#include "qorparse/qorparse.h"

namespace qorparse {
namespace {

// The error messages spell these limits out as plain numbers, so a changed limit needs its message
// changed too.
constexpr size_t kMaxDeclarationText = 15;
constexpr size_t kMaxDescription = 255;
constexpr size_t kMaxOrganization = 31;
constexpr size_t kMaxConstantBytes = 4;  // a byte-string constant or named value holds at most 32 bits

/// Where a type specification stands; each allows different attributes.
enum class Place { Definition, Field, Variable };

// An expression under construction with the height of its tree: a leaf is 1, and an operator is
// one more than its deepest operand. The height is carried along so that the depth limit can be
// checked without walking the tree again.
struct Expr {
  std::unique_ptr<_SQorNode> node;
  int depth = 1;
};

// Maps a type keyword to its meta code. On false, *meta is left untouched, so callers must test
// the result before they read it.
bool TypeMeta(Kw kw, uint8_t* meta) {
  switch (kw) {
    case Kw::Set:
      *meta = QOR_META_FLAG;
      return true;
    case Kw::Binbit:
      *meta = QOR_META_BINBIT;
      return true;
    case Kw::Decbit:
      *meta = QOR_META_DECBIT;
      return true;
    case Kw::Hexbyte:
      *meta = QOR_META_HEXBYTE;
      return true;
    case Kw::Decbyte:
      *meta = QOR_META_DECBYTE;
      return true;
    case Kw::String:
      *meta = QOR_META_STRING;
      return true;
    case Kw::Peekstring:
      *meta = QOR_META_PEEKSTRING;
      return true;
    case Kw::Peekdata:
      *meta = QOR_META_PEEKDATA;
      return true;
    case Kw::DnsString:
      *meta = QOR_META_DNS_STRING;
      return true;
    case Kw::Sequence:
      *meta = QOR_META_SEQUENCE;
      return true;
    case Kw::Loop:
      *meta = QOR_META_LOOP;
      return true;
    case Kw::Packet:
      *meta = QOR_META_PACKET;
      return true;
    default:
      return false;
  }
}

// Gives the attribute bit of a flag keyword, or 0 for any other keyword. ParseAttributes uses the
// 0 as its test for "not a flag", so a new flag needs a non-zero bit of its own here.
uint32_t FlagBit(Kw kw) {
  switch (kw) {
    case Kw::Lsbi:
      return QOR_FLAG_LSB_FIRST;
    case Kw::Payload:
      return QOR_FLAG_PAYLOAD;
    case Kw::Signed:
      return QOR_FLAG_SIGNED;
    case Kw::FmtDot:
      return QOR_FLAG_FMT_DOT;
    case Kw::FmtLine:
      return QOR_FLAG_FMT_LINE;
    case Kw::FmtBcd:
      return QOR_FLAG_FMT_BCD;
    case Kw::FmtAscii:
      return QOR_FLAG_FMT_ASCII;
    case Kw::FmtApn:
      return QOR_FLAG_FMT_APN;
    case Kw::FmtIp6:
      return QOR_FLAG_FMT_IP6;
    default:
      return 0;
  }
}

// An identifier counts as a type because it may name a definition; whether such a definition
// exists is not checked while parsing.
bool IsTypeToken(const Token& t) {
  uint8_t meta;
  return t.kind == Tok::Ident || (t.kind == Tok::Keyword && TypeMeta(t.kw, &meta));
}

// True for a finished constant. Since ParseUnary folds signs, -5 passes, while 2 + 3 stays an
// operator node and does not, and neither does a name.
bool IsLiteral(const _SQorNode& n) {
  return n.kind == QOR_KIND_VALUE && (n.value.record == QOR_REC_NUMBER || n.value.record == QOR_REC_STRING ||
                                      n.value.record == QOR_REC_BYTES);
}

// Numbers are kept as 64-bit two's complement; a written value must fit in 32 bits, signed or not.
bool FitsIn32(uint64_t v) {
  // Accepts -2147483648 to 4294967295. For example 0 - 5 wraps to 0xFFFFFFFFFFFFFFFB, which reads
  // back as -5 and fits, while -3000000000 is below the lower end and does not.
  auto s = static_cast<int64_t>(v);
  return s >= -2147483648LL && s <= 0xFFFFFFFFLL;
}

// Holds the state of one parse and is used for a single Run, which consumes the tokens and moves
// the collected header and variables out.
class Parser {
 public:
  Parser(const std::string& fileName, std::string_view text)
      : file_(std::make_shared<const std::string>(fileName)), lex_(text) {}

  std::unique_ptr<_SQorTree> Run();

 private:
  // Nesting of blocks, compounds and statements, or of parentheses and signs in one expression.
  class Guard {
   public:
    // The level is counted before the test, so exactly limit levels are allowed and the next one
    // is refused.
    Guard(int& depth, int limit, int line, const char* what) : depth_(depth) {
      if (++depth_ > limit) {
        throw SyntaxError{
            line, std::string(what) + " nested too deeply (more than " + std::to_string(limit) + " levels)"};
      }
    }
    // Gives the level back on every way out of the scope, so early returns in the parse methods
    // need no bookkeeping.
    ~Guard() { --depth_; }
    // A copy would decrement the shared counter a second time when it is destroyed.
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    int& depth_;
  };

  // What break and continue may leave: counted from the nearest compound, since a jump out of a
  // compound would skip its end.
  struct Flow {
    int whiles = 0;
    int switches = 0;
  };

  // Being noreturn, it may end a case or a whole method that returns a value, with no break or
  // return after it.
  [[noreturn]] void Fail(int line, const std::string& message) { throw SyntaxError{line, message}; }
  Token Expect(Tok kind, const std::string& what);
  std::unique_ptr<_SQorNode> MakeNode(uint8_t kind, int line);
  static void AddChild(_SQorNode& holder, std::unique_ptr<_SQorNode> child);

  void ParseTopItem(_SQorSection& section);
  void ParseHeader();
  std::unique_ptr<_SQorNode> ParseDefinition();
  std::unique_ptr<_SQorNode> ParseVariable();
  void ParseTypeSpec(_SQorNode& node, Place place);
  void ParseAttributes(_SQorNode& node);
  void ParseNamedValues(_SQorNode& field);
  void ValidateTypeSpec(_SQorNode& node, Place place, bool hasBody);

  void ParseBody(_SQorNode& holder, int openLine);
  void ParseStatementsInto(_SQorNode& holder);
  std::unique_ptr<_SQorNode> ParseStatement();
  std::unique_ptr<_SQorNode> ParseField();
  std::unique_ptr<_SQorNode> ParseIf();
  std::unique_ptr<_SQorNode> ParseWhile();
  std::unique_ptr<_SQorNode> ParseSwitch();
  std::unique_ptr<_SQorNode> ParseAlign();
  void ParseBranch(_SQorNode& block);

  std::unique_ptr<_SQorNode> ParseOperand(const char* what);
  std::unique_ptr<_SQorNode> ParseCondition();
  Expr ParseExpression();
  Expr ParseBinary(int level);
  Expr ParseUnary();
  Expr ParsePrimary();
  std::unique_ptr<_SQorNode> MakeLiteralNumber(uint64_t value, int line);
  void CheckNumericOperand(const _SQorNode& operand, const char* what);

  // Shared with every node made here, so the file name outlives the parser for as long as a node
  // refers to it.
  std::shared_ptr<const std::string> file_;
  Lexer lex_;
  // Counts compounds, if, while, switch and braced case bodies together, so a mixture of them
  // meets one common limit.
  int nesting_ = 0;
  // Kept apart from nesting_, so an expression deep inside nested blocks still has its full
  // allowance of parentheses and signs.
  int exprNesting_ = 0;
  // Starts with one entry so that flow_.back() is valid before the first compound is opened.
  std::vector<Flow> flow_{Flow{}};
  std::vector<std::unique_ptr<_SQorNode>> hoisted_;  // variables declared inside bodies
  // Set by ParseHeader and kept until Run finds the packet it belongs to, since the packet may
  // come later in the text.
  std::unique_ptr<_SQorDeclaration> header_;
};

// Consumes the next token if it has the wanted kind and otherwise fails at that token's line. The
// hint covers a slip such as "if (x = 1)": '=' is not an expression operator, so the condition
// ends after x and the '=' turns up where ')' is wanted.
Token Parser::Expect(Tok kind, const std::string& what) {
  const Token& t = lex_.Peek();
  if (t.kind != kind) {
    std::string message = "expected " + what + ", found " + Describe(t);
    if (kind == Tok::RParen && t.kind == Tok::Assign) message += " (use '==' to compare)";
    Fail(t.line, message);
  }
  return lex_.Next();
}

std::unique_ptr<_SQorNode> Parser::MakeNode(uint8_t kind, int line) {
  auto node = std::make_unique<_SQorNode>();
  node->kind = kind;
  node->line = line;
  node->file = file_;
  return node;
}

// Appends a child and keeps the raw parent and next links in step with the owning vector. The
// links stay valid when the vector grows or a unique_ptr is moved, because the nodes themselves
// stay put on the heap. Adding to children directly would leave the sibling chain broken.
void Parser::AddChild(_SQorNode& holder, std::unique_ptr<_SQorNode> child) {
  child->parent = &holder;
  child->next = nullptr;
  if (!holder.children.empty()) holder.children.back()->next = child.get();
  holder.children.push_back(std::move(child));
}

std::unique_ptr<_SQorTree> Parser::Run() {
  auto tree = std::make_unique<_SQorTree>();
  tree->sections.emplace_back();
  _SQorSection& section = tree->sections.front();
  section.file = *file_;
  while (lex_.Peek().kind != Tok::End) ParseTopItem(section);
  // Variables declared inside bodies become items of the section, after everything written at the
  // top level, and so sit beside the variables declared there.
  for (auto& var : hoisted_) section.items.push_back(std::move(var));
  hoisted_.clear();
  if (header_) {
    _SQorNode* packet = nullptr;
    // The declaration goes to the first packet in the order of the text, wherever the header
    // stood. A file with a header but no packet is an error; a packet without a header is
    // accepted.
    for (auto& item : section.items) {
      if (item->kind == QOR_KIND_IE && item->meta == QOR_META_PACKET) {
        packet = item.get();
        break;
      }
    }
    if (!packet) Fail(header_->line, "the protocol declaration (header) needs the packet in the same file");
    packet->declaration = std::move(header_);
  }
  return tree;
}

void Parser::ParseTopItem(_SQorSection& section) {
  const Token& t = lex_.Peek();
  switch (t.kind) {
    case Tok::Include: {
      Token inc = lex_.Next();
      auto node = MakeNode(QOR_KIND_INCLUDE, inc.line);
      // The name is just recorded; the included file is not opened here.
      node->text = inc.text;
      node->noCode = true;
      section.items.push_back(std::move(node));
      return;
    }
    case Tok::Semi:
      lex_.Next();
      return;
    case Tok::Ident:
      // Checked here because ParseDefinition skips the '::=' without looking at it.
      if (lex_.Peek(1).kind != Tok::Define) {
        Fail(t.line, "expected '::=' after " + Describe(t) + " (a definition reads Name ::= type ...)");
      }
      section.items.push_back(ParseDefinition());
      return;
    case Tok::Keyword:
      if (t.kw == Kw::Header) {
        ParseHeader();
        return;
      }
      if (t.kw == Kw::Var) {
        section.items.push_back(ParseVariable());
        return;
      }
      // Catches a definition named like a keyword, for example "loop ::= ...", which would
      // otherwise get the general message below. The header and var keywords have been handled
      // before this point.
      if (lex_.Peek(1).kind == Tok::Define)
        Fail(t.line, Describe(t) + " is a reserved word and cannot be defined");
      break;
    default:
      break;
  }
  Fail(t.line, "expected a definition (Name ::= type ...), #include, header or var; found " + Describe(t));
}

// Reads "header [name] { ... }" with desc, org, gpid and lsbi in any order, each optional and
// allowed once. The name may be an identifier or a quoted string. The result is stored in header_,
// not in the tree.
void Parser::ParseHeader() {
  Token word = lex_.Next();
  if (header_) Fail(word.line, "a second protocol declaration (header) in the same file");
  auto decl = std::make_unique<_SQorDeclaration>();
  decl->line = word.line;
  const Token& nameTok = lex_.Peek();
  if (nameTok.kind == Tok::Ident || nameTok.kind == Tok::String) {
    decl->text = lex_.Next().text;
    if (decl->text.size() > kMaxDeclarationText) {
      Fail(word.line, "the protocol's name in header is longer than 15 characters");
    }
  }
  Expect(Tok::LBrace, "'{' after header");
  bool seenDesc = false, seenOrg = false, seenGpid = false, seenLsbi = false;
  for (;;) {
    // Taken as a copy because the lambda and the messages below still use it after further tokens
    // have been read.
    Token t = lex_.Next();
    if (t.kind == Tok::RBrace) break;
    // The end of the text is no keyword either, so an unclosed header fails here and the loop
    // cannot run on.
    if (t.kind != Tok::Keyword)
      Fail(t.line, "expected desc, org, gpid, lsbi or '}' in header, found " + Describe(t));
    auto once = [&](bool& seen) {
      if (seen) Fail(t.line, std::string("header gives ") + KeywordText(t.kw) + " twice");
      seen = true;
    };
    switch (t.kw) {
      case Kw::Desc:
        once(seenDesc);
        decl->description = Expect(Tok::String, "a string after desc").text;
        if (decl->description.size() > kMaxDescription)
          Fail(t.line, "the description is longer than 255 bytes");
        break;
      case Kw::Org:
        once(seenOrg);
        decl->organization = Expect(Tok::String, "a string after org").text;
        if (decl->organization.size() > kMaxOrganization)
          Fail(t.line, "the organisation is longer than 31 bytes");
        break;
      case Kw::Gpid: {
        once(seenGpid);
        // The token is taken directly and not through ParseExpression, whose byte strings are
        // limited to 4 bytes; an id of up to 16 bytes would be refused there.
        Token bytes = Expect(Tok::Bytes, "a byte string after gpid ('00 11 ...')");
        if (bytes.text.size() > sizeof(decl->bytes)) Fail(t.line, "gpid holds at most 16 bytes");
        std::copy(bytes.text.begin(), bytes.text.end(), decl->bytes);
        break;
      }
      case Kw::Lsbi:
        once(seenLsbi);
        // The bare word means true; an explicit true or false after it replaces that, so "lsbi
        // false;" clears the flag.
        decl->lsbFirst = true;
        if (lex_.Peek().kind == Tok::Keyword && (lex_.Peek().kw == Kw::True || lex_.Peek().kw == Kw::False)) {
          decl->lsbFirst = lex_.Next().kw == Kw::True;
        }
        break;
      default:
        Fail(t.line, "expected desc, org, gpid, lsbi or '}' in header, found " + Describe(t));
    }
    Expect(Tok::Semi, "';'");
  }
  if (lex_.Peek().kind == Tok::Semi) lex_.Next();
  header_ = std::move(decl);
}

// Handles both forms of "Name ::= ...": a first token that can begin a literal makes a constant,
// an identifier or type keyword makes a type definition. The caller must have seen the name and
// the '::=', as both are consumed unchecked.
std::unique_ptr<_SQorNode> Parser::ParseDefinition() {
  Token name = lex_.Next();
  // Identifier tokens may contain dots, and expressions and assignment targets keep such names as
  // they are. Names being declared must be plain, so each declaring method makes this test.
  if (name.text.find('.') != std::string::npos) Fail(name.line, "a definition's name cannot contain '.'");
  lex_.Next();  // ::=
  const Token& t = lex_.Peek();
  bool literal = t.kind == Tok::Number || t.kind == Tok::String || t.kind == Tok::Bytes ||
                 t.kind == Tok::Minus || (t.kind == Tok::Keyword && (t.kw == Kw::True || t.kw == Kw::False));
  if (literal) {
    int line = t.line;
    // A whole expression is read so that a sign is folded into its number: "-5" becomes one
    // constant. "1 + 2" is read to its end as well, but it stays an operator and is then refused.
    Expr e = ParseExpression();
    if (!IsLiteral(*e.node))
      Fail(line, "the value of constant '" + name.text + "' must be a number, string or byte string");
    Expect(Tok::Semi, "';' after the constant's value");
    auto node = MakeNode(QOR_KIND_VALUE, name.line);
    node->name = name.text;
    node->value = std::move(e.node->value);
    node->noCode = true;
    return node;
  }
  if (!IsTypeToken(t)) Fail(t.line, "expected a type or a constant value after '::=', found " + Describe(t));
  auto node = MakeNode(QOR_KIND_IE, name.line);
  node->name = name.text;
  ParseTypeSpec(*node, Place::Definition);
  return node;
}

// Serves top-level declarations and those inside bodies; where the node goes is up to the caller.
// The next token must be var, since it is skipped unchecked.
std::unique_ptr<_SQorNode> Parser::ParseVariable() {
  lex_.Next();  // var
  Token name = Expect(Tok::Ident, "the variable's name after var");
  if (name.text.find('.') != std::string::npos) Fail(name.line, "a variable's name cannot contain '.'");
  auto node = MakeNode(QOR_KIND_IE, name.line);
  node->name = name.text;
  node->noCode = true;
  ParseTypeSpec(*node, Place::Variable);
  return node;
}

// Reads the part shared by definitions, fields and variables: the type, its attributes, an
// optional body and the closing ';'. It sets the node's kind itself, so a caller's QOR_KIND_IE
// turns into QOR_KIND_TYPE_REF when the type is an identifier. The rules on which attributes go
// together are checked at the end, when everything has been read.
void Parser::ParseTypeSpec(_SQorNode& node, Place place) {
  Token t = lex_.Next();
  uint8_t meta = 0;
  if (t.kind == Tok::Keyword && TypeMeta(t.kw, &meta)) {
    node.kind = QOR_KIND_IE;
    node.meta = meta;
  } else if (t.kind == Tok::Ident) {
    if (t.text.find('.') != std::string::npos) Fail(t.line, "a type name cannot contain '.'");
    node.kind = QOR_KIND_TYPE_REF;
    node.meta = QOR_META_REFERENCE;
    node.altName = t.text;
  } else {
    std::string what = node.name.empty() ? std::string("a type") : "a type after '" + node.name + "'";
    Fail(t.line, "expected " + what + ", found " + Describe(t));
  }
  ParseAttributes(node);
  bool hasBody = false;
  if (lex_.Peek().kind == Tok::LBrace) {
    hasBody = true;
    int openLine = lex_.Peek().line;
    // Both tests depend on the numeric order of the QOR_META codes: the plain value types come
    // first, up to decbyte, and the compounds come last, from sequence on. A new code must be
    // placed to suit them and the similar tests in ValidateTypeSpec.
    bool compound = node.kind == QOR_KIND_IE && node.meta >= QOR_META_SEQUENCE;
    bool namedValues = node.kind == QOR_KIND_IE && node.meta <= QOR_META_DECBYTE;
    if (place == Place::Variable) Fail(openLine, "a variable has no body");
    if (compound) {
      Guard guard(nesting_, QOR_MAX_NESTING, openLine, "blocks are");
      // A new compound starts with zero counts, so a break in a sequence that stands inside a
      // while is refused, although the while is still open outside it.
      flow_.push_back(Flow{});
      ParseBody(node, openLine);
      flow_.pop_back();
    } else if (namedValues) {
      ParseNamedValues(node);
    } else if (node.kind == QOR_KIND_TYPE_REF) {
      Fail(openLine, "a type reference takes its body from its definition '" + node.altName + "'");
    } else {
      Fail(openLine, "named values in braces apply to set, binbit, decbit, hexbyte and decbyte only");
    }
    // Attributes may also follow the closing brace. They land on the same node, so one given
    // before the body and again after it is still reported as given twice.
    ParseAttributes(node);
  }
  // After a body the ';' may be left out; without a body it is required.
  if (lex_.Peek().kind == Tok::Semi) {
    lex_.Next();
  } else if (!hasBody) {
    std::string of = node.name.empty()
                         ? (node.altName.empty() ? std::string("the field") : "'" + node.altName + "'")
                         : "'" + node.name + "'";
    Fail(lex_.Peek().line,
         "expected ';' after the declaration of " + of + ", found " + Describe(lex_.Peek()));
  }
  ValidateTypeSpec(node, place, hasBody);
}

// Takes attributes in any order until a token that starts none, which is left for the caller.
// Whether an attribute suits the type is left to ValidateTypeSpec, because "given twice" is the
// one rule that can be decided here.
void Parser::ParseAttributes(_SQorNode& node) {
  for (;;) {
    const Token& t = lex_.Peek();
    int line = t.line;
    if (t.kind == Tok::Colon) {
      lex_.Next();
      if (node.size) Fail(line, "the size is given twice");
      node.size = ParseOperand("the size");
    } else if (t.kind == Tok::LBracket) {
      lex_.Next();
      if (node.repeat) Fail(line, "the repeat count is given twice");
      node.repeat = ParseOperand("the repeat count");
      Expect(Tok::RBracket, "']' after the repeat count");
    } else if (t.kind == Tok::LParen) {
      lex_.Next();
      if (node.delimiter) Fail(line, "the delimiter or offset is given twice");
      node.delimiter = ParseExpression().node;
      Expect(Tok::RParen, "')'");
    } else if (t.kind == Tok::Keyword && t.kw == Kw::Within) {
      lex_.Next();
      if (node.length) Fail(line, "within is given twice");
      Expect(Tok::LParen, "'(' after within");
      node.length = ParseOperand("the length of within");
      Expect(Tok::RParen, "')' after the length");
    } else if (t.kind == Tok::Keyword && t.kw == Kw::Desc) {
      lex_.Next();
      if (!node.description.empty()) Fail(line, "desc is given twice");
      node.description = Expect(Tok::String, "a string after desc").text;
    } else if (t.kind == Tok::Keyword && FlagBit(t.kw)) {
      uint32_t bit = FlagBit(t.kw);
      if (node.flags & bit) Fail(line, std::string(KeywordText(t.kw)) + " is given twice");
      node.flags |= bit;
      lex_.Next();
    } else {
      return;
    }
  }
}

// Reads entries of the form "value : text;", "low .. high : text;" or "default : text;" and adds
// each as a child of the field, in the order written. An empty pair of braces is accepted.
void Parser::ParseNamedValues(_SQorNode& field) {
  lex_.Next();  // {
  bool seenDefault = false;
  for (;;) {
    const Token& t = lex_.Peek();
    if (t.kind == Tok::RBrace) {
      lex_.Next();
      return;
    }
    if (t.kind == Tok::End) Fail(t.line, "'}' missing after the named values of '" + field.name + "'");
    int line = t.line;
    auto nv = MakeNode(QOR_KIND_IE, line);
    nv->meta = QOR_META_NAMED_VALUE;
    if (t.kind == Tok::Keyword && t.kw == Kw::Default) {
      if (seenDefault) Fail(line, "a second default among the named values");
      seenDefault = true;
      lex_.Next();
      nv->valueKind = QOR_NV_DEFAULT;
    } else {
      // The expression stops by itself at '..' or ':', as neither is an operator.
      auto value = ParseOperand("a named value");
      if (!IsLiteral(*value) || value->value.record == QOR_REC_STRING) {
        Fail(line, "a named value is a number or a byte string");
      }
      nv->value = std::move(value->value);
      nv->valueKind = QOR_NV_SINGLE;
      if (lex_.Peek().kind == Tok::DotDot) {
        lex_.Next();
        auto upper = ParseOperand("the upper end of a range");
        if (!IsLiteral(*upper) || upper->value.record == QOR_REC_STRING) {
          Fail(line, "the upper end of a range is a number or a byte string");
        }
        nv->upper = std::move(upper->value);
        nv->valueKind = QOR_NV_RANGE;
        // The ends are compared as unsigned 32-bit patterns: 5 .. 3 is refused, and -2 .. -1
        // passes as 4294967294 .. 4294967295. If either end is a byte string, the order is not
        // checked here.
        if (nv->value.record == QOR_REC_NUMBER && nv->upper.record == QOR_REC_NUMBER &&
            uint32_t(nv->value.number) > uint32_t(nv->upper.number)) {
          Fail(line, "the range's lower end is above its upper end");
        }
      }
    }
    Expect(Tok::Colon, "':' and the value's text");
    nv->description = Expect(Tok::String, "the value's text in double quotes").text;
    Expect(Tok::Semi, "';' after the named value");
    AddChild(field, std::move(nv));
  }
}

// Refuses combinations of type, place and attributes that have no meaning. It needs the finished
// node, including children and trailing attributes, and changes nothing in it. The first rule
// broken ends the parse, with the line where the declaration began.
void Parser::ValidateTypeSpec(_SQorNode& node, Place place, bool hasBody) {
  int line = node.line;
  auto refuse = [&](bool bad, const std::string& message) {
    if (bad) Fail(line, message);
  };
  const std::string who = node.name.empty() ? (node.altName.empty() ? "the field" : "'" + node.altName + "'")
                                            : "'" + node.name + "'";
  // References are settled first and return early, because the tests further down compare meta
  // codes that describe built-in types.
  if (node.kind == QOR_KIND_TYPE_REF) {
    refuse(node.size != nullptr, who + ": a type reference takes its size from its definition");
    refuse(node.delimiter != nullptr, who + ": a type reference takes its delimiter from its definition");
    refuse(node.length != nullptr, who + ": within applies to loop only");
    refuse((node.flags & ~QOR_FLAG_LSB_FIRST) != 0,
           who + ": of the flags only lsbi applies to a type reference");
    // For a variable even lsbi is refused, which the test above lets through for fields and
    // definitions.
    refuse(place == Place::Variable && node.flags != 0, who + ": a variable takes no flags");
    refuse(place != Place::Field && node.repeat != nullptr,
           who + ": a repeat count belongs to a field, not to a definition or variable");
    return;
  }
  uint8_t meta = node.meta;
  bool bits = meta == QOR_META_BINBIT || meta == QOR_META_DECBIT;
  bool bytes = meta == QOR_META_HEXBYTE || meta == QOR_META_DECBYTE;
  bool text = meta == QOR_META_STRING || meta == QOR_META_PEEKSTRING;
  bool compound = meta >= QOR_META_SEQUENCE;
  refuse(node.size && !bits && !bytes,
         who + ": a size (':') applies to binbit, decbit, hexbyte and decbyte only");
  refuse(node.length && meta != QOR_META_LOOP, who + ": within applies to loop only");
  refuse(meta == QOR_META_LOOP && !node.length, who + ": a loop needs within (length in bits)");
  refuse(node.delimiter && !text && meta != QOR_META_PEEKDATA,
         who + ": '(...)' applies to string and peekstring (delimiter) and peekdata (offset) only");
  // A string variable is exempt: it is declared without a delimiter, and giving it one is refused
  // further down.
  refuse(text && !node.delimiter && place != Place::Variable,
         who + ": a string needs its delimiter in parentheses, for example string(\"\\r\\n\")");
  refuse(meta == QOR_META_PEEKDATA && !node.delimiter && place != Place::Variable,
         who + ": peekdata needs its byte offset in parentheses, for example peekdata(0)");
  if (node.delimiter && text) {
    const _SQorValue& v = node.delimiter->value;
    refuse(v.record != QOR_REC_STRING && v.record != QOR_REC_IE_REF,
           who + ": the delimiter must be a string or the name of a string constant or field");
    refuse(v.record == QOR_REC_STRING && v.bytes.empty(), who + ": the delimiter is empty");
  }
  // The offset must be a single number or name; a computed one such as peekdata(n + 1) is an
  // operator node and is refused.
  if (node.delimiter && meta == QOR_META_PEEKDATA) {
    const _SQorValue& v = node.delimiter->value;
    refuse(v.record != QOR_REC_NUMBER && v.record != QOR_REC_IE_REF,
           who + ": the offset of peekdata must be a number or a name");
  }
  // Another test on the order of the codes: it covers everything from binbit through string, which
  // leaves out set below and the peek types above.
  refuse((node.flags & QOR_FLAG_PAYLOAD) && !(meta >= QOR_META_BINBIT && meta <= QOR_META_STRING),
         who + ": payload applies to binbit, decbit, hexbyte, decbyte and string only");
  refuse(compound && !hasBody, who + ": a " +
                                   (meta == QOR_META_PACKET ? std::string("packet")
                                    : meta == QOR_META_LOOP ? "loop"
                                                            : "sequence") +
                                   " needs its fields in braces");
  // Counts children, not lines of text: a stray ';' or a var declaration adds no child, so a loop
  // holding nothing else is refused too. A sequence or packet may be empty.
  refuse(meta == QOR_META_LOOP && node.children.empty(), who + ": a loop needs at least one field");
  refuse(meta == QOR_META_LOOP && node.repeat, who + ": a loop repeats by within, not by a repeat count");
  refuse(meta == QOR_META_PACKET && place != Place::Definition,
         who + ": a packet is defined at the top level only (Name ::= packet { ... })");
  refuse(meta == QOR_META_PACKET && node.repeat, who + ": a packet has no repeat count");
  refuse(place != Place::Field && node.repeat != nullptr,
         who + ": a repeat count belongs to a field, not to a definition or variable");
  if (place == Place::Variable) {
    refuse(!bits && !bytes && meta != QOR_META_STRING,
           who + ": a variable is binbit, decbit, hexbyte, decbyte, string or a defined type");
    refuse(node.delimiter != nullptr, who + ": a variable has no delimiter");
    refuse((node.flags & ~QOR_FLAG_SIGNED) != 0, who + ": of the flags only signed applies to a variable");
    if (node.size) {
      const _SQorValue& v = node.size->value;
      // A name or expression is refused, so the limit can be checked at once.
      refuse(v.record != QOR_REC_NUMBER, who + ": a variable's size must be a number");
      // The number is unsigned, so a negative size such as -1 is a huge value and fails the upper
      // limit. A size of 32 is accepted for decbit but not for decbyte, where the unit is bytes
      // and the limit is 4.
      refuse(v.number == 0 || v.number > (bits ? 32u : 4u),
             who + ": a variable holds at most 32 bits (decbit:32 or decbyte:4)");
    }
  }
}

// Reads statements up to the matching '}' and adds them to the holder. The caller has already seen
// the '{'; openLine serves the message for a missing brace, which is otherwise noticed at the end
// of the text, far from its cause.
void Parser::ParseBody(_SQorNode& holder, int openLine) {
  lex_.Next();  // {
  for (;;) {
    const Token& t = lex_.Peek();
    if (t.kind == Tok::RBrace) {
      lex_.Next();
      return;
    }
    if (t.kind == Tok::End)
      Fail(t.line, "'}' missing: the block opened at line " + std::to_string(openLine) + " is not closed");
    auto stmt = ParseStatement();
    if (stmt) AddChild(holder, std::move(stmt));
  }
}

// Reads one statement and returns its node, or null when the statement leaves nothing in the body,
// as with a lone ';' or a var declaration. Callers must test for null before AddChild.
std::unique_ptr<_SQorNode> Parser::ParseStatement() {
  const Token& t = lex_.Peek();
  int line = t.line;
  switch (t.kind) {
    case Tok::Semi:
      lex_.Next();
      return nullptr;
    case Tok::Ident: {
      // The token after the identifier decides: '=' makes an assignment, '::=' is a misplaced
      // definition, and everything else is read as a field.
      Tok after = lex_.Peek(1).kind;
      if (after == Tok::Assign) {
        Token target = lex_.Next();
        lex_.Next();  // =
        // An assignment is stored as an operator node with the target as a name on the left. It is
        // built here and not in ParseBinary, so '=' cannot occur within an expression.
        auto node = MakeNode(QOR_KIND_VALUE, line);
        node->value.record = QOR_REC_OPERATOR;
        node->value.op = QOR_OP_ASSIGN;
        node->value.left = MakeNode(QOR_KIND_VALUE, line);
        node->value.left->value.record = QOR_REC_IE_REF;
        node->value.left->value.refName = target.text;
        node->value.right = ParseExpression().node;
        Expect(Tok::Semi, "';' after the assignment");
        return node;
      }
      if (after == Tok::Define)
        Fail(line, "a definition (Name ::= ...) belongs at the top level, not in a body");
      return ParseField();
    }
    case Tok::Keyword:
      switch (t.kw) {
        case Kw::If:
          return ParseIf();
        case Kw::While:
          return ParseWhile();
        case Kw::Switch:
          return ParseSwitch();
        case Kw::Align:
          return ParseAlign();
        case Kw::Break:
        case Kw::Continue: {
          // Noted before the token is consumed, since t refers to the lexer's next token.
          bool isBreak = t.kw == Kw::Break;
          lex_.Next();
          const Flow& flow = flow_.back();
          if (isBreak && flow.whiles == 0 && flow.switches == 0) {
            Fail(line, "break is valid only inside while or switch (of the same compound)");
          }
          // A switch does not count for continue: inside a switch within a while, continue is
          // accepted because of the while.
          if (!isBreak && flow.whiles == 0)
            Fail(line, "continue is valid only inside while (of the same compound)");
          Expect(Tok::Semi, isBreak ? "';' after break" : "';' after continue");
          return MakeNode(isBreak ? QOR_KIND_BREAK : QOR_KIND_CONTINUE, line);
        }
        case Kw::Var:
          // The variable is set aside for Run and takes no place among the statements, so the body
          // shows no trace of where it was declared.
          hoisted_.push_back(ParseVariable());
          return nullptr;
        case Kw::Case:
        case Kw::Default:
          Fail(line, Describe(t) + " outside a switch");
        case Kw::Else:
          Fail(line, "else without if");
        case Kw::Header:
          Fail(line, "header belongs at the top level");
        case Kw::Packet:
          Fail(line, "a packet is defined at the top level only (Name ::= packet { ... })");
        case Kw::Sizeof:
          Fail(line, "sizeof is reserved and not supported");
        default: {
          uint8_t meta;
          // A type keyword at the start of a statement is a field without a name.
          if (TypeMeta(t.kw, &meta)) return ParseField();
          break;
        }
      }
      break;
    case Tok::LBrace:
      Fail(line, "a block in braces belongs after if, else or while");
    default:
      break;
  }
  Fail(line, "expected a field or a statement, found " + Describe(t));
}

std::unique_ptr<_SQorNode> Parser::ParseField() {
  const Token& first = lex_.Peek();
  auto node = MakeNode(QOR_KIND_IE, first.line);
  // "name type ..." names a field; a type alone ("Type;", "decbyte:2;") declares it without a name.
  if (first.kind == Tok::Ident && IsTypeToken(lex_.Peek(1))) {
    // Two type-like tokens in a row mean name and type: "len decbyte:2;" names the field len, and
    // "a B;" is a field a of type B. With "B;" the second token is no type, so B is the type and
    // the name stays empty.
    Token name = lex_.Next();
    if (name.text.find('.') != std::string::npos) Fail(name.line, "a field's name cannot contain '.'");
    node->name = name.text;
  }
  ParseTypeSpec(*node, Place::Field);
  return node;
}

// Reads the body of if, else or while, either a block in braces or one statement. With a lone ';'
// the block is left without children.
void Parser::ParseBranch(_SQorNode& block) {
  if (lex_.Peek().kind == Tok::LBrace) {
    ParseBody(block, lex_.Peek().line);
    return;
  }
  auto stmt = ParseStatement();
  if (stmt) AddChild(block, std::move(stmt));
}

// The guard is held while both branches are read, so each "else if" sits one level deeper than the
// last and a long chain counts towards the nesting limit.
std::unique_ptr<_SQorNode> Parser::ParseIf() {
  Token word = lex_.Next();
  Guard guard(nesting_, QOR_MAX_NESTING, word.line, "statements are");
  auto node = MakeNode(QOR_KIND_IF, word.line);
  Expect(Tok::LParen, "'(' after if");
  node->condition = ParseCondition();
  Expect(Tok::RParen, "')' after the condition");
  node->thenBranch = MakeNode(QOR_KIND_THEN, lex_.Peek().line);
  // The branches are owned by their own members and not by children, so AddChild does not set
  // their parent.
  node->thenBranch->parent = node.get();
  ParseBranch(*node->thenBranch);
  // The innermost open if gets here first, so in "if (a) if (b) x; else y;" the else belongs to b.
  // A ';' after a closing brace ends the if, and an else after it is refused.
  if (lex_.Peek().kind == Tok::Keyword && lex_.Peek().kw == Kw::Else) {
    Token elseWord = lex_.Next();
    node->elseBranch = MakeNode(QOR_KIND_ELSE, elseWord.line);
    node->elseBranch->parent = node.get();
    ParseBranch(*node->elseBranch);
  }
  return node;
}

std::unique_ptr<_SQorNode> Parser::ParseWhile() {
  Token word = lex_.Next();
  Guard guard(nesting_, QOR_MAX_NESTING, word.line, "statements are");
  auto node = MakeNode(QOR_KIND_WHILE, word.line);
  Expect(Tok::LParen, "'(' after while");
  node->condition = ParseCondition();
  Expect(Tok::RParen, "')' after the condition");
  // Raised for the body alone and lowered right after it, so break and continue are accepted
  // exactly there. The statements become children of the while node itself, with no block node
  // between.
  ++flow_.back().whiles;
  ParseBranch(*node);
  --flow_.back().whiles;
  return node;
}

// Builds one child per label, in the order written, and hangs the statements that follow on the
// latest label. In "case 1: case 2: x;" the first case has no children and x belongs to the
// second; joining them is not done here.
std::unique_ptr<_SQorNode> Parser::ParseSwitch() {
  Token word = lex_.Next();
  Guard guard(nesting_, QOR_MAX_NESTING, word.line, "statements are");
  auto node = MakeNode(QOR_KIND_SWITCH, word.line);
  Expect(Tok::LParen, "'(' after switch");
  // Read as an expression but accepted only as a bare name, so "switch (a + 1)" is refused.
  node->condition = ParseExpression().node;
  if (node->condition->value.record != QOR_REC_IE_REF)
    Fail(word.line, "switch needs the name of a field in parentheses");
  Expect(Tok::RParen, "')' after the switch's field");
  int openLine = Expect(Tok::LBrace, "'{' after switch (...)").line;
  ++flow_.back().switches;
  bool seenDefault = false;
  _SQorNode* current = nullptr;
  for (;;) {
    const Token& t = lex_.Peek();
    if (t.kind == Tok::RBrace) {
      lex_.Next();
      break;
    }
    if (t.kind == Tok::End)
      Fail(t.line, "'}' missing: the switch opened at line " + std::to_string(openLine) + " is not closed");
    if (t.kind == Tok::Keyword && (t.kw == Kw::Case || t.kw == Kw::Default)) {
      Token label = lex_.Next();
      std::unique_ptr<_SQorNode> branch;
      if (label.kw == Kw::Case) {
        branch = MakeNode(QOR_KIND_CASE, label.line);
        branch->condition = ParseExpression().node;
        uint8_t r = branch->condition->value.record;
        // Signed numbers pass because they are folded into one constant; an operator such as 1 + 1
        // or left_bits does not.
        if (r != QOR_REC_NUMBER && r != QOR_REC_STRING && r != QOR_REC_BYTES && r != QOR_REC_IE_REF) {
          Fail(label.line, "a case value must be a constant or a name");
        }
        if (r == QOR_REC_BYTES && branch->condition->value.bytes.size() > kMaxConstantBytes) {
          Fail(label.line, "a byte-string constant holds at most 4 bytes");
        }
      } else {
        if (seenDefault) Fail(label.line, "a second default in the same switch");
        seenDefault = true;
        branch = MakeNode(QOR_KIND_DEFAULT, label.line);
      }
      Expect(Tok::Colon, "':' after the case label");
      // Kept as a raw pointer because the next line gives the branch away; the node itself does
      // not move.
      current = branch.get();
      AddChild(*node, std::move(branch));
      continue;
    }
    // Everything before the first label is refused, even a lone ';', because there is no case to
    // hold it.
    if (!current) Fail(t.line, "expected case or default, found " + Describe(t));
    if (t.kind == Tok::LBrace) {
      // A case body may stand in braces; its statements belong to the case.
      Guard inner(nesting_, QOR_MAX_NESTING, t.line, "statements are");
      // The case stays current after its closing brace, so statements that follow the block up to
      // the next label still belong to it.
      ParseBody(*current, t.line);
      continue;
    }
    auto stmt = ParseStatement();
    if (stmt) AddChild(*current, std::move(stmt));
  }
  --flow_.back().switches;
  return node;
}

// Accepts "align 8;" and "align(8);" alike. The width must be a literal number; a name or computed
// value is refused.
std::unique_ptr<_SQorNode> Parser::ParseAlign() {
  Token word = lex_.Next();
  auto node = MakeNode(QOR_KIND_ALIGN, word.line);
  bool paren = lex_.Peek().kind == Tok::LParen;
  if (paren) lex_.Next();
  node->condition = ParseExpression().node;
  if (node->condition->value.record != QOR_REC_NUMBER) Fail(word.line, "align needs a number of bits");
  if (paren) Expect(Tok::RParen, "')' after the number of bits");
  Expect(Tok::Semi, "';' after align");
  return node;
}

std::unique_ptr<_SQorNode> Parser::ParseOperand(const char* what) {
  auto node = ParseExpression().node;
  CheckNumericOperand(*node, what);
  return node;
}

// Refuses a string literal; byte strings, names, left_bits and operators are let through.
void Parser::CheckNumericOperand(const _SQorNode& operand, const char* what) {
  if (operand.value.record == QOR_REC_STRING)
    Fail(operand.line, std::string(what) + " must be a number, not a string");
}

std::unique_ptr<_SQorNode> Parser::ParseCondition() {
  auto node = ParseExpression().node;
  uint8_t r = node->value.record;
  // left_bits on its own is refused, but "left_bits > 0" passes, because the node at the top is
  // then an operator.
  if (r == QOR_REC_STRING || r == QOR_REC_BYTES || r == QOR_REC_BITS_LEFT) {
    Fail(node->line, "a condition must be a number, a name or an expression (for example left_bits > 0)");
  }
  return node;
}

std::unique_ptr<_SQorNode> Parser::MakeLiteralNumber(uint64_t value, int line) {
  auto node = MakeNode(QOR_KIND_VALUE, line);
  node->value.record = QOR_REC_NUMBER;
  node->value.number = value;
  return node;
}

Expr Parser::ParseExpression() { return ParseBinary(0); }

// Ties an operator token to its tree code. Its precedence is not stored here but follows from the
// row it stands in.
struct BinaryOp {
  Tok tok;
  uint8_t op;
};

// Lowest precedence first, as in C.
const std::vector<std::vector<BinaryOp>>& Levels() {
  // ParseBinary uses the row number as its level, so the order of the rows is the precedence, and
  // a new binary operator needs just an entry in the right row. For example "a & b == c" reads as
  // a & (b == c), since '==' stands in a later row.
  static const std::vector<std::vector<BinaryOp>> levels = {
      {{Tok::BarBar, QOR_OP_LOR}},
      {{Tok::AmpAmp, QOR_OP_LAND}},
      {{Tok::Bar, QOR_OP_BOR}},
      {{Tok::Amp, QOR_OP_BAND}},
      {{Tok::Eq, QOR_OP_EQ}, {Tok::Ne, QOR_OP_NE}},
      {{Tok::Lt, QOR_OP_LT}, {Tok::Le, QOR_OP_LE}, {Tok::Gt, QOR_OP_GT}, {Tok::Ge, QOR_OP_GE}},
      {{Tok::Plus, QOR_OP_ADD}, {Tok::Minus, QOR_OP_SUB}},
      {{Tok::Star, QOR_OP_MUL}, {Tok::Slash, QOR_OP_DIV}},
  };
  return levels;
}

// Parses one precedence level: operands come from the next level up, and operators of this row are
// joined from left to right. In "10 - 3 - 2" the right side of the first '-' is read one level
// higher and stops at 3, which gives (10 - 3) - 2 = 5. Past the last row it goes on to signs and
// single values.
Expr Parser::ParseBinary(int level) {
  const auto& levels = Levels();
  if (level == static_cast<int>(levels.size())) return ParseUnary();
  Expr left = ParseBinary(level + 1);
  for (;;) {
    const Token& t = lex_.Peek();
    auto it = std::find_if(levels[level].begin(), levels[level].end(),
                           [&](const BinaryOp& b) { return b.tok == t.kind; });
    if (it == levels[level].end()) return left;
    int line = lex_.Next().line;
    Expr right = ParseBinary(level + 1);
    Expr combined;
    // A long chain such as a + b + c + ... grows in this loop without recursion, so the Guard does
    // not see it. Its tree still leans one level deeper with each operator, and this height is
    // what limits it.
    combined.depth = 1 + std::max(left.depth, right.depth);
    if (combined.depth > QOR_MAX_EXPRESSION_DEPTH) {
      Fail(line, "expression nested too deeply (more than " + std::to_string(QOR_MAX_EXPRESSION_DEPTH) +
                     " levels)");
    }
    combined.node = MakeNode(QOR_KIND_VALUE, line);
    combined.node->value.record = QOR_REC_OPERATOR;
    combined.node->value.op = it->op;
    combined.node->value.left = std::move(left.node);
    combined.node->value.right = std::move(right.node);
    left = std::move(combined);
  }
}

// Reads any number of leading minus signs and then one value, so a sign binds tighter than every
// binary operator.
Expr Parser::ParseUnary() {
  if (lex_.Peek().kind != Tok::Minus) return ParsePrimary();
  int line = lex_.Next().line;
  // Needed beside the height check below: in "- - - 5" each sign is folded into the number, so the
  // tree stays one node high while the calls go deeper.
  Guard guard(exprNesting_, QOR_MAX_EXPRESSION_DEPTH, line, "expression");
  Expr operand = ParseUnary();
  if (operand.node->value.record == QOR_REC_NUMBER) {
    // A negative number is one constant, not an operation at decode time.
    uint64_t negated = uint64_t(0) - operand.node->value.number;
    // Tested at each sign, so -4294967295 is refused although 4294967295 fits without the sign.
    if (!FitsIn32(negated))
      Fail(line, "number -" + std::to_string(operand.node->value.number) + " does not fit in 32 bits");
    operand.node->value.number = negated;
    return operand;
  }
  if (operand.node->value.record == QOR_REC_STRING || operand.node->value.record == QOR_REC_BYTES) {
    Fail(line, "'-' applies to numbers only");
  }
  Expr result;
  result.depth = operand.depth + 1;
  if (result.depth > QOR_MAX_EXPRESSION_DEPTH) {
    Fail(line,
         "expression nested too deeply (more than " + std::to_string(QOR_MAX_EXPRESSION_DEPTH) + " levels)");
  }
  result.node = MakeNode(QOR_KIND_VALUE, line);
  result.node->value.record = QOR_REC_OPERATOR;
  result.node->value.op = QOR_OP_NEG;
  // Negation has one operand, kept on the left; right stays empty.
  result.node->value.left = std::move(operand.node);
  return result;
}

// Consumes one token and makes a leaf from it, or starts again at the lowest precedence inside
// parentheses.
Expr Parser::ParsePrimary() {
  Token t = lex_.Next();
  Expr e;
  switch (t.kind) {
    case Tok::Number:
      e.node = MakeLiteralNumber(t.number, t.line);
      return e;
    case Tok::String:
      e.node = MakeNode(QOR_KIND_VALUE, t.line);
      e.node->value.record = QOR_REC_STRING;
      e.node->value.bytes = std::move(t.text);
      return e;
    case Tok::Bytes:
      if (t.text.size() > kMaxConstantBytes) {
        Fail(t.line, "a byte-string constant holds at most 4 bytes (32 bits)");
      }
      e.node = MakeNode(QOR_KIND_VALUE, t.line);
      e.node->value.record = QOR_REC_BYTES;
      // Keeps the written width along with the bytes: a string of two bytes has 16 bits, leading
      // zeros included.
      e.node->value.bitCount = uint32_t(t.text.size() * 8);
      e.node->value.bytes = std::move(t.text);
      return e;
    case Tok::Ident:
      e.node = MakeNode(QOR_KIND_VALUE, t.line);
      e.node->value.record = QOR_REC_IE_REF;
      e.node->value.refName = std::move(t.text);
      return e;
    case Tok::LParen: {
      // Parentheses make no node and leave the height unchanged, so the depth of "(((x)))" is
      // limited here alone.
      Guard guard(exprNesting_, QOR_MAX_EXPRESSION_DEPTH, t.line, "expression");
      e = ParseExpression();
      Expect(Tok::RParen, "')'");
      return e;
    }
    case Tok::Keyword:
      if (t.kw == Kw::True || t.kw == Kw::False) {
        // The truth words become the plain numbers 1 and 0, so later checks treat them like any
        // other number.
        e.node = MakeLiteralNumber(t.kw == Kw::True ? 1 : 0, t.line);
        return e;
      }
      if (t.kw == Kw::LeftBits) {
        e.node = MakeNode(QOR_KIND_VALUE, t.line);
        e.node->value.record = QOR_REC_BITS_LEFT;
        return e;
      }
      if (t.kw == Kw::Sizeof) Fail(t.line, "sizeof is reserved and not supported");
      break;
    default:
      break;
  }
  Fail(t.line, "expected a value, found " + Describe(t));
}

}  // namespace

// Parses one file with a parser of its own, so calls share no state through it. The text is passed
// on as a view and must stay valid until the call returns. A syntax error leaves as an exception
// and is not logged here.
std::unique_ptr<_SQorTree> ParseSource(const std::string& fileName, std::string_view text) {
  Parser parser(fileName, text);
  return parser.Run();
}

}  // namespace qorparse
