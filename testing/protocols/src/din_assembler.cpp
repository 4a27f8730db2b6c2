/*
 * Translates between DIN program text and the in-memory form that a DIN file is written from.
 * AssembleDin goes line by line: Tokenize splits the line, a directive fills the header, constants
 * or variables, and a mnemonic becomes an instruction; label references are patched once the whole
 * text is read. DinBuilder holds the result, and its Input gives the pointer structure that Write
 * hands to CDinFile. DisassembleDin goes the other way, in the same syntax. Mistakes in the source
 * are thrown as std::invalid_argument with the line number.
 */
#include "testing/protocols/din_assembler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& ch : u) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return u;
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw std::invalid_argument("line " + std::to_string(line) + ": " + what);
}

// One token of a line: a word, a number, a quoted string (unescaped) or a label reference.
struct Token {
  // Keeps a quoted "7" apart from a plain 7: after .const the first is a text, the second a
  // number.
  enum Kind { kWord, kString } kind;
  std::string text;
};

// Commas count as spaces, and ; or # starts a comment except inside quotes. The line .const "a;b"
// ; note gives two tokens, .const and a;b, and a line with only a comment gives none.
std::vector<Token> Tokenize(std::string_view line, int lineNo) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    char ch = line[i];
    if (ch == ';' || ch == '#') break;
    if (std::isspace(static_cast<unsigned char>(ch)) || ch == ',') {
      ++i;
      continue;
    }
    if (ch == '"') {
      std::string text;
      ++i;
      for (;;) {
        if (i >= line.size()) Fail(lineNo, "unterminated string");
        char c = line[i++];
        if (c == '"') break;
        if (c != '\\') {
          text += c;
          continue;
        }
        if (i >= line.size()) Fail(lineNo, "unterminated string");
        char e = line[i++];
        switch (e) {
          case '"':
            text += '"';
            break;
          case '\\':
            text += '\\';
            break;
          case 'r':
            text += '\r';
            break;
          case 'n':
            text += '\n';
            break;
          case 't':
            text += '\t';
            break;
          case '0':
            text += '\0';
            break;
          case 'x': {
            // Takes exactly two digits, so \x41B is the letter A followed by B. Both are checked
            // first because stoi would accept a single one.
            if (i + 2 > line.size() || !std::isxdigit(static_cast<unsigned char>(line[i])) ||
                !std::isxdigit(static_cast<unsigned char>(line[i + 1])))
              Fail(lineNo, "\\x needs two hexadecimal digits");
            text += char(std::stoi(std::string(line.substr(i, 2)), nullptr, 16));
            i += 2;
            break;
          }
          default:
            Fail(lineNo, std::string("unknown escape \\") + e);
        }
      }
      tokens.push_back({Token::kString, text});
      continue;
    }
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != ',' &&
           line[i] != ';' && line[i] != '#' && line[i] != '"')
      ++i;
    tokens.push_back({Token::kWord, std::string(line.substr(start, i - start))});
  }
  return tokens;
}

// Accepts decimal, or hexadecimal after 0x, without a sign and up to 0xFFFFFFFF. The limit is
// tested after each digit, so v cannot overflow 64 bits however long the input is. A bare 0x fails
// because its x is then read as a decimal digit. out is written only on success.
bool ParseNumber(const std::string& s, uint64_t& out) {
  if (s.empty()) return false;
  int base = 10;
  size_t start = 0;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    start = 2;
  }
  uint64_t v = 0;
  for (size_t i = start; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
      d = std::tolower(c) - 'a' + 10;
    else
      return false;
    v = v * uint64_t(base) + uint64_t(d);
    if (v > 0xFFFFFFFFull) return false;
  }
  out = v;
  return true;
}

uint32_t Number(const Token& t, int line, uint64_t max, const char* what) {
  uint64_t v;
  if (t.kind != Token::kWord || !ParseNumber(t.text, v))
    Fail(line, std::string(what) + " must be a number: " + t.text);
  if (v > max) Fail(line, std::string(what) + " is too large: " + t.text);
  return uint32_t(v);
}

// A name cannot start with a digit, which keeps a label such as x7: apart from the index check 7:.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A text may fill the field completely and then has no terminating zero, so a reader must bound
// its search by the field size, as FieldText does. Clearing first removes the rest of a longer
// text set earlier.
template <size_t N>
void SetText(char (&field)[N], const std::vector<Token>& t, int line) {
  if (t.size() != 2 || t[1].kind != Token::kString) Fail(line, t[0].text + " needs one quoted text");
  if (t[1].text.size() > N) Fail(line, t[0].text + " text is longer than " + std::to_string(N) + " bytes");
  std::memset(field, 0, N);
  std::memcpy(field, t[1].text.data(), t[1].text.size());
}

// Writes escapes that Tokenize reads back to the same bytes. Bytes without a short escape and
// outside printable ASCII take two hexadecimal digits: a zero byte becomes \x00, and a digit after
// it stays separate.
std::string Quote(std::string_view bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"')
      out += "\\\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string_view FieldText(const char* field, size_t n) { return std::string_view(field, strnlen(field, n)); }

}  // namespace

// Ignores case and an optional OP_ prefix; names in kOpcodeFacts must be upper case to match.
// OPCODE_200 gives the number 200 directly, whether or not that opcode has a name, and a number
// above 255 gives no result.
std::optional<uint8_t> OpcodeOfMnemonic(std::string_view mnemonic) {
  std::string u = Upper(mnemonic);
  if (u.rfind("OPCODE_", 0) == 0) {
    uint64_t v;
    if (!ParseNumber(u.substr(7), v) || v > 255) return std::nullopt;
    return uint8_t(v);
  }
  if (u.rfind("OP_", 0) == 0) u = u.substr(3);
  for (const _SOpcodeFacts& f : kOpcodeFacts)
    if (u == f.name) return f.code;
  return std::nullopt;
}

// Falls back to the OPCODE_ form, which OpcodeOfMnemonic reads back.
std::string MnemonicOfOpcode(uint8_t opcode) {
  if (const _SOpcodeFacts* f = FindOpcodeFacts(opcode)) return f->name;
  return "OPCODE_" + std::to_string(opcode);
}

// Storage behind the pointers that Input returns, so it must live as long as they are in use.
struct DinBuilder::Built {
  _DIN_FILE_HDR_Struct header{};
  std::vector<_SVariant> constants;
  std::vector<_SVariant> variables;
  std::vector<std::string> texts;
  _DinInputInfo input{};
};

DinBuilder::DinBuilder() { header.formatWord = DIN_FORMAT_WORD; }
// The moves and the destructor are defaulted here, where Built is a complete type.
DinBuilder::DinBuilder(DinBuilder&&) noexcept = default;
DinBuilder& DinBuilder::operator=(DinBuilder&&) noexcept = default;
DinBuilder::~DinBuilder() = default;

DinBuilder& DinBuilder::Add(uint8_t opcode, uint16_t a, uint16_t b, uint32_t c) {
  instructions.push_back(_SInstruction{opcode, a, b, c});
  return *this;
}

// Each call makes a new snapshot and frees the one before, so the returned pointer holds only
// until the next call or the end of the builder. Instructions are not copied: the pointer leads
// into the builder, and adding one afterwards can leave it stale. The counts come from the
// vectors, whatever header says.
_DinInputInfo* DinBuilder::Input() {
  built_ = std::make_unique<Built>();
  Built& b = *built_;
  b.header = header;
  b.header.constCount = uint32_t(constants.size());
  b.header.varCount = uint32_t(variables.size());
  b.header.instructionCount = uint32_t(instructions.size());
  // Without this, a growing vector would move its strings and break data pointers already stored
  // in constants, since short strings keep their bytes inside the object.
  b.texts.reserve(constants.size());
  for (const DinConstant& c : constants) {
    _SVariant v{c.type, c.value, nullptr};
    if (c.type == DIN_VARIANT_TEXT) {
      b.texts.push_back(c.text);
      // For a text, value is its length in bytes, so embedded zero bytes are kept.
      v.value = uint32_t(c.text.size());
      v.text = b.texts.back().data();
    }
    b.constants.push_back(v);
  }
  for (uint32_t type : variables) b.variables.push_back(_SVariant{type, 0, nullptr});
  b.input.header = &b.header;
  b.input.constants = b.constants.empty() ? nullptr : b.constants.data();
  b.input.variables = b.variables.empty() ? nullptr : b.variables.data();
  b.input.instructions = instructions.empty() ? nullptr : instructions.data();
  return &b.input;
}

bool DinBuilder::Write(const std::filesystem::path& path) {
  CDinFile* file = CDinFile::CreateInstance();
  if (!file) return false;
  int rc = file->WriteFile(path.c_str(), Input());
  file->Delete();
  return rc == 0;
}

// A label stands for the index of the next instruction and may be used before it is defined, so
// references wait in pending until the end. JUMP c=@payload is first stored with c as 0 and gets
// the index of payload: afterwards. An empty source gives no instructions and the default header.
DinBuilder AssembleDin(std::string_view source) {
  DinBuilder prog;
  std::map<std::string, uint32_t> labels;
  struct Pending {
    size_t instruction;
    int field;  // 0 a, 1 b, 2 c
    std::string label;
    int line;
  };
  std::vector<Pending> pending;

  int lineNo = 0;
  size_t pos = 0;
  // The <= matters for source without a final newline: after its last line, pos is one past the
  // size and the loop ends.
  while (pos <= source.size()) {
    size_t end = source.find('\n', pos);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    std::vector<Token> t = Tokenize(line, lineNo);

    // Labels ("name:") and an index check ("7:") before the statement.
    while (!t.empty() && t[0].kind == Token::kWord && t[0].text.size() > 1 && t[0].text.back() == ':') {
      std::string name = t[0].text.substr(0, t[0].text.size() - 1);
      uint64_t index;
      // A number must equal the index the next instruction will get. This lets the output of
      // ListInstructions be assembled again and catches lines that were moved.
      if (ParseNumber(name, index)) {
        if (index != prog.instructions.size())
          Fail(lineNo, "instruction index " + name + " is not " + std::to_string(prog.instructions.size()));
      } else if (IsIdentifier(name)) {
        if (!labels.emplace(name, uint32_t(prog.instructions.size())).second)
          Fail(lineNo, "label defined twice: " + name);
      } else {
        Fail(lineNo, "bad label: " + name);
      }
      t.erase(t.begin());
    }
    if (t.empty()) continue;
    if (t[0].kind != Token::kWord) Fail(lineNo, "a line must start with a directive or a mnemonic");
    const std::string& word = t[0].text;

    if (word[0] == '.') {
      std::string d = Upper(word);
      _DIN_FILE_HDR_Struct& h = prog.header;
      auto one = [&](const char* what) -> const Token& {
        if (t.size() != 2) Fail(lineNo, word + " needs one " + what);
        return t[1];
      };
      if (d == ".FORMAT")
        h.formatWord = Number(one("number"), lineNo, 0xFFFFFFFF, "format word");
      else if (d == ".ORGANIZATION")
        SetText(h.organization, t, lineNo);
      else if (d == ".DESCRIPTION")
        SetText(h.description, t, lineNo);
      else if (d == ".DECLARATION")
        SetText(h.declarationText, t, lineNo);
      else if (d == ".DECLBYTES") {
        // t also holds the directive itself, hence the - 1. Bytes not given stay zero.
        if (t.size() - 1 > sizeof h.declarationBytes) Fail(lineNo, ".declbytes takes at most 16 bytes");
        std::memset(h.declarationBytes, 0, sizeof h.declarationBytes);
        for (size_t i = 1; i < t.size(); ++i)
          h.declarationBytes[i - 1] = uint8_t(Number(t[i], lineNo, 255, "byte"));
      } else if (d == ".LSB")
        h.lsbFirst = uint8_t(Number(one("number"), lineNo, 255, "flag"));
      else if (d == ".IEIDS")
        h.ieIdCount = Number(one("number"), lineNo, 0xFFFFFFFF, "IE id count");
      else if (d == ".CONST" || d == ".CONST2") {
        const Token& v = one("value");
        DinConstant c;
        if (v.kind == Token::kString) {
          if (d == ".CONST2") Fail(lineNo, ".const2 takes a number");
          c.type = DIN_VARIANT_TEXT;
          c.text = v.text;
        } else {
          c.type = d == ".CONST" ? DIN_VARIANT_NUMBER : DIN_VARIANT_NUMBER2;
          c.value = Number(v, lineNo, 0xFFFFFFFF, "constant");
        }
        prog.constants.push_back(std::move(c));
      } else if (d == ".VAR") {
        const Token& v = one("type");
        // A plain number is accepted as well, which is how DisassembleDin writes a type it has no
        // word for.
        std::string u = Upper(v.text);
        if (v.kind == Token::kWord && u == "NUMBER")
          prog.variables.push_back(DIN_VARIANT_NUMBER);
        else if (v.kind == Token::kWord && u == "TEXT")
          prog.variables.push_back(DIN_VARIANT_TEXT);
        else
          prog.variables.push_back(Number(v, lineNo, 0xFFFFFFFF, "variable type"));
      } else {
        Fail(lineNo, "unknown directive " + word);
      }
      continue;
    }

    std::optional<uint8_t> op = OpcodeOfMnemonic(word);
    if (!op) Fail(lineNo, "unknown mnemonic " + word);
    uint32_t operands[3] = {0, 0, 0};
    bool named = false;
    size_t next = 0;
    for (size_t i = 1; i < t.size(); ++i) {
      std::string text = t[i].text;
      if (t[i].kind != Token::kWord) Fail(lineNo, "operands are numbers or @labels");
      int field = -1;
      // A named operand sets its own field and leaves those not given at 0, so JUMP c=@payload has
      // a and b as 0. Positional operands are refused after it, because they fill fields in order
      // from a.
      if (text.size() > 2 && text[1] == '=' && std::strchr("abcABC", text[0])) {
        field = std::tolower(text[0]) - 'a';
        text = text.substr(2);
        named = true;
      } else {
        if (named) Fail(lineNo, "a positional operand after a named one");
        if (next > 2) Fail(lineNo, "more than three operands");
        field = int(next++);
      }
      if (text[0] == '@') {
        // This is the index of the instruction added below, once its operands are read; until the
        // patch the field holds 0.
        pending.push_back({prog.instructions.size(), field, text.substr(1), lineNo});
        continue;
      }
      operands[field] =
          Number(Token{Token::kWord, text}, lineNo, field == 2 ? 0xFFFFFFFF : 0xFFFF, "operand");
    }
    prog.Add(*op, uint16_t(operands[0]), uint16_t(operands[1]), operands[2]);
  }

  for (const Pending& p : pending) {
    auto it = labels.find(p.label);
    if (it == labels.end()) Fail(p.line, "unknown label @" + p.label);
    _SInstruction& ins = prog.instructions[p.instruction];
    if (p.field == 2)
      ins.c = it->second;
    else if (it->second > 0xFFFF)
      Fail(p.line, "label @" + p.label + " does not fit in a 16-bit operand");
    else if (p.field == 0)
      ins.a = uint16_t(it->second);
    else
      ins.b = uint16_t(it->second);
  }
  return prog;
}

// Prints all three operands, zero or not, in lines such as 3: JUMP 0 0 12.
std::string ListInstructions(const _SInstruction* instructions, uint32_t count) {
  std::ostringstream out;
  for (uint32_t i = 0; i < count; ++i) {
    const _SInstruction ins = instructions[i];
    out << i << ": " << MnemonicOfOpcode(ins.opcode) << ' ' << ins.a << ' ' << ins.b << ' ' << ins.c << '\n';
  }
  return out.str();
}

// The header must be set, and the arrays must hold as many entries as it counts. Unset header
// fields are left out, except that .ieids is written in every case. Labels are not rebuilt: jump
// targets appear as plain indexes.
std::string DisassembleDin(const _DinInputInfo& program) {
  std::ostringstream out;
  const _DIN_FILE_HDR_Struct& h = *program.header;
  if (h.formatWord != DIN_FORMAT_WORD) out << ".format " << h.formatWord << '\n';
  if (h.organization[0])
    out << ".organization " << Quote(FieldText(h.organization, sizeof h.organization)) << '\n';
  if (h.description[0])
    out << ".description " << Quote(FieldText(h.description, sizeof h.description)) << '\n';
  if (h.declarationText[0])
    out << ".declaration " << Quote(FieldText(h.declarationText, sizeof h.declarationText)) << '\n';
  // Trailing zeros can be dropped because .declbytes clears the bytes it is not given; zeros
  // between other bytes are kept, so 1 0 2 prints in full.
  size_t lastByte = sizeof h.declarationBytes;
  while (lastByte > 0 && h.declarationBytes[lastByte - 1] == 0) --lastByte;
  if (lastByte) {
    out << ".declbytes";
    for (size_t i = 0; i < lastByte; ++i) out << ' ' << unsigned(h.declarationBytes[i]);
    out << '\n';
  }
  if (h.lsbFirst) out << ".lsb " << unsigned(h.lsbFirst) << '\n';
  out << ".ieids " << h.ieIdCount << '\n';
  for (uint32_t i = 0; i < h.constCount; ++i) {
    const _SVariant& c = program.constants[i];
    if (c.type == DIN_VARIANT_TEXT)
      out << ".const " << Quote(std::string_view(c.text ? c.text : "", c.value)) << '\n';
    else if (c.type == DIN_VARIANT_NUMBER2)
      out << ".const2 " << c.value << '\n';
    else
      out << ".const " << c.value << '\n';
  }
  for (uint32_t i = 0; i < h.varCount; ++i) {
    uint32_t type = program.variables[i].type;
    if (type == DIN_VARIANT_NUMBER)
      out << ".var number\n";
    else if (type == DIN_VARIANT_TEXT)
      out << ".var text\n";
    else
      out << ".var " << type << '\n';
  }
  out << ListInstructions(program.instructions, h.instructionCount);
  return out.str();
}

}  // namespace testing_support
