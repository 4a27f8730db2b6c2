#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The line a record lives on: in a plain buffer its line index; in the editor a key that stays
/// with the line while lines above it come and go (the editor maps it back to a line index).
using Qor1LineKey = int64_t;

/// One declared type or field of a source.
struct SQor1Decl {
  std::string name;
  Qor1LineKey line = 0;
  uint16_t column = 0;  ///< of the name on its line
  uint16_t length = 0;  ///< of the name
  /// The fields and types declared with this type as their base, by name (not owned).
  std::multimap<std::string, SQor1Decl*> members;
  SQor1Decl* base = nullptr;  ///< the record of the type word; NULL for a built-in type
  uint64_t seen = 0;          ///< the colouring pass that last found this declaration
};

/// One span of a recognised declaration line: the declared name or its type word.
struct SQor1Pos {
  Qor1LineKey line = 0;
  uint16_t column = 0;
  uint16_t length = 0;
  std::string typeWord;
  std::string name;
  bool operator==(const SQor1Pos&) const = default;
};

/// The symbol index of one source: the types and fields its shown lines declare, with the spans
/// of those declarations. A line's records are made again whenever the line is coloured: what the
/// line no longer declares leaves the index (with the members of a type that leaves).
class CQor1Index {
 public:
  /// Names are cut to this many characters.
  static constexpr size_t kMaxName = 255;

  /// An index holding only the built-in types.
  CQor1Index();
  ~CQor1Index();
  CQor1Index(const CQor1Index&) = delete;
  CQor1Index& operator=(const CQor1Index&) = delete;

  /// Empties the type and field indexes and enters the built-in types (without records).
  void Reset();

  bool HasType(std::string_view name) const;
  bool HasField(std::string_view name) const;
  /// The record of a type; NULL for a built-in type or an unknown name.
  const SQor1Decl* FindType(std::string_view name) const;
  const SQor1Decl* FindField(std::string_view name) const;
  /// The declaration a name leads to: the type's record, else the field's; NULL for a built-in
  /// type or an unknown name.
  const SQor1Decl* FindDefinition(std::string_view name) const;

  /// Starts colouring line: what it declared so far is kept only if it is found again before
  /// EndLine.
  void BeginLine(Qor1LineKey line);
  /// Recognises a declaration at the word [column, column + length) of text (the line being
  /// coloured): the colour index of the word (19 type definition, 24 packet definition, 20 field)
  /// or 0 when the word declares nothing.
  int Recognise(Qor1LineKey line, std::u16string_view text, size_t column, size_t length);
  /// Ends the colouring of line: declarations of the line not found again leave the index.
  void EndLine(Qor1LineKey line);
  /// The line is gone: its records and declarations leave the index.
  void DropLine(Qor1LineKey line);

  /// The position records of a line, in the order they were made.
  std::vector<SQor1Pos> Positions(Qor1LineKey line) const;
  /// True once after a name entered the type or field index (the shown lines may colour anew).
  bool TakeGrown();

 private:
  using Table = std::map<std::string, std::unique_ptr<SQor1Decl>, std::less<>>;
  SQor1Decl* Declare(Table& table, const std::string& name, Qor1LineKey line, size_t column, size_t length,
                     SQor1Decl* base);
  /// Takes record out of its table and its base, with its members, recursively.
  void Remove(SQor1Decl* record);
  void DropDeclarations(Qor1LineKey line, bool keepSeen);

  Table m_types;  // built-in types hold NULL
  Table m_fields;
  std::map<Qor1LineKey, std::vector<SQor1Pos>> m_positions;
  std::multimap<Qor1LineKey, SQor1Decl*> m_lineDecls;  // the records declared on each line
  uint64_t m_pass = 0;
  bool m_grown = false;
};
