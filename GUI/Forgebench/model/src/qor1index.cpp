/*
 * Holds the declared names, each with a record of its line, column and base type, and updates them
 * as lines are coloured again. ParseLine calls BeginLine, then Recognise for the words that are
 * not keywords, then EndLine, which removes the line's records that this pass did not meet. The
 * two tables own the records; m_lineDecls and the members lists hold bare pointers to them, so a
 * single record has to leave through Remove, which clears those links too.
 */
#include "forgebench/qor1index.h"

#include <algorithm>
#include <utility>

#include "forgebench/qor1syntax.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool EndsTypeWord(char16_t c) {
  return IsBlank(c) || c == u';' || c == u'[' || c == u'{' || c == u'(' || c == u':';
}

// Words are ASCII (letters, digits, '_' and '.'); a type word may hold anything up to its
// delimiter, and other characters are kept as '?' so that they match no name.
std::string Narrow(std::u16string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), CQor1Index::kMaxName));
  for (char16_t c : text.substr(0, CQor1Index::kMaxName)) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

uint16_t Clamp16(size_t value) { return uint16_t(std::min<size_t>(value, UINT16_MAX)); }

}  // namespace

CQor1Index::CQor1Index() { Reset(); }
CQor1Index::~CQor1Index() = default;

void CQor1Index::Reset() {
  m_types.clear();
  m_fields.clear();
  m_lineDecls.clear();
  // A null record marks a built-in type: HasType finds it, while FindType and FindDefinition give
  // null because there is no line to go to.
  for (std::string_view type : qor1::kBuiltInTypes) m_types.emplace(std::string(type), nullptr);
}

bool CQor1Index::HasType(std::string_view name) const { return m_types.find(name) != m_types.end(); }
bool CQor1Index::HasField(std::string_view name) const { return m_fields.find(name) != m_fields.end(); }

const SQor1Decl* CQor1Index::FindType(std::string_view name) const {
  auto it = m_types.find(name);
  return it == m_types.end() ? nullptr : it->second.get();
}

const SQor1Decl* CQor1Index::FindField(std::string_view name) const {
  auto it = m_fields.find(name);
  return it == m_fields.end() ? nullptr : it->second.get();
}

const SQor1Decl* CQor1Index::FindDefinition(std::string_view name) const {
  if (HasType(name)) return FindType(name);
  return FindField(name);
}

void CQor1Index::BeginLine(Qor1LineKey line) {
  // A new pass number makes the records already on this line count as unseen until Recognise
  // stamps them.
  ++m_pass;
  m_positions.erase(line);
}

SQor1Decl* CQor1Index::Declare(Table& table, const std::string& name, Qor1LineKey line, size_t column,
                               size_t length, SQor1Decl* base) {
  auto record = std::make_unique<SQor1Decl>();
  record->name = name;
  record->line = line;
  record->column = Clamp16(column);
  record->length = Clamp16(std::min(length, kMaxName));
  record->base = base;
  record->seen = m_pass;
  SQor1Decl* raw = record.get();
  table[name] = std::move(record);
  // The base keeps its dependants so that Remove can take them away with it; a built-in base is
  // null and keeps none.
  if (base) base->members.emplace(name, raw);
  m_lineDecls.emplace(line, raw);
  m_grown = true;
  return raw;
}

// Takes the word as a declared name when a known type word follows it, with or without "::="
// between. In "m Msg;" the name has column 0 and length 1, so the type word starts at column 2 and
// ends before the semicolon. A result of 0 means no declaration; ClassifyWord uses any other
// result as the word's colour.
int CQor1Index::Recognise(Qor1LineKey line, std::u16string_view text, size_t column, size_t length) {
  size_t at = column + length;
  auto skipBlanks = [&] {
    while (at < text.size() && IsBlank(text[at])) ++at;
  };
  skipBlanks();
  bool definition = false;
  if (text.substr(at, 3) == u"::=") {
    definition = true;
    at += 3;
    skipBlanks();
  }
  if (at >= text.size()) return 0;
  size_t typeEnd = at;
  while (typeEnd < text.size() && !EndsTypeWord(text[typeEnd])) ++typeEnd;
  const std::string typeWord = Narrow(text.substr(at, typeEnd - at));
  auto base = m_types.find(typeWord);
  // Only types already in the table count, so a type has to be coloured before the lines that use
  // it.
  if (base == m_types.end()) return 0;
  const std::string name = Narrow(text.substr(column, length));

  auto& positions = m_positions[line];
  SQor1Pos namePos{line, Clamp16(column), Clamp16(std::min(length, kMaxName)), typeWord, name};
  SQor1Pos typePos{line, Clamp16(at), Clamp16(std::min(typeEnd - at, kMaxName)), typeWord, name};
  for (const SQor1Pos& pos : {namePos, typePos})
    if (std::find(positions.begin(), positions.end(), pos) == positions.end()) positions.push_back(pos);

  // A declaration already recorded on this line is found again (its column may have moved).
  Table& table = definition ? m_types : m_fields;
  // The first declaration of a name wins. A name met again is updated only on its own line, once
  // per pass; built-in types have no record to update.
  auto known = table.find(name);
  if (known == table.end()) {
    Declare(table, name, line, column, length, base->second.get());
  } else if (SQor1Decl* record = known->second.get();
             record && record->line == line && record->seen != m_pass) {
    record->column = Clamp16(column);
    record->length = Clamp16(std::min(length, kMaxName));
    record->seen = m_pass;
  }
  if (!definition) return 20;
  return typeWord == "packet" ? 24 : 19;
}

void CQor1Index::EndLine(Qor1LineKey line) { DropDeclarations(line, true); }

void CQor1Index::DropLine(Qor1LineKey line) {
  m_positions.erase(line);
  DropDeclarations(line, false);
}

void CQor1Index::DropDeclarations(Qor1LineKey line, bool keepSeen) {
  std::vector<SQor1Decl*> gone;
  auto [first, last] = m_lineDecls.equal_range(line);
  for (auto it = first; it != last; ++it)
    if (!keepSeen || it->second->seen != m_pass) gone.push_back(it->second);
  // Removing one record may remove others of the list as its members: look each up again.
  for (SQor1Decl* record : gone) {
    auto [from, to] = m_lineDecls.equal_range(line);
    // The pointer is compared and not followed here, because an earlier Remove may have freed it.
    if (std::any_of(from, to, [&](const auto& entry) { return entry.second == record; })) Remove(record);
  }
}

// Removes the members first, since their base pointers lead to this record. Each nested call
// erases itself from members, which ends the loop.
void CQor1Index::Remove(SQor1Decl* record) {
  while (!record->members.empty()) Remove(record->members.begin()->second);
  if (record->base) {
    auto [from, to] = record->base->members.equal_range(record->name);
    for (auto it = from; it != to; ++it)
      if (it->second == record) {
        record->base->members.erase(it);
        break;
      }
  }
  auto [from, to] = m_lineDecls.equal_range(record->line);
  for (auto it = from; it != to; ++it)
    if (it->second == record) {
      m_lineDecls.erase(it);
      break;
    }
  for (Table* table : {&m_types, &m_fields}) {
    auto it = table->find(record->name);
    // A type and a field can share a name, so the pointer decides which table owns the record.
    if (it != table->end() && it->second.get() == record) {
      table->erase(it);  // frees record
      return;
    }
  }
}

std::vector<SQor1Pos> CQor1Index::Positions(Qor1LineKey line) const {
  auto it = m_positions.find(line);
  return it == m_positions.end() ? std::vector<SQor1Pos>{} : it->second;
}

bool CQor1Index::TakeGrown() { return std::exchange(m_grown, false); }
