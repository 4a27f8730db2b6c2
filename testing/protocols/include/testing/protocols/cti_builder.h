#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dissector/ctifile.h"

namespace testing_support {

/// One catalogue node in plain values, with its sub-members. Empty strings are absent strings.
/// The defaults are those of a fresh compiler node with bit length 0 (no id, no reference, no value
/// type), so that a file written from it reads back unchanged.
struct CtiNode {
  uint8_t type = 20;
  uint16_t id = CTI_NO_ID;
  std::string comments;
  std::string identifier;
  std::string uniqueName;
  uint16_t refTypeId = CTI_NO_ID;
  uint8_t valueType = CTI_NO_VALUE_TYPE;
  uint32_t value = 0;
  uint32_t valueTo = 0;
  std::string valueString;
  uint16_t bitLength = 0;
  std::vector<CtiNode> members;

  CtiNode& Id(uint16_t v) {
    id = v;
    return *this;
  }
  CtiNode& Comments(std::string v) {
    comments = std::move(v);
    return *this;
  }
  CtiNode& Identifier(std::string v) {
    identifier = std::move(v);
    return *this;
  }
  CtiNode& UniqueName(std::string v) {
    uniqueName = std::move(v);
    return *this;
  }
  CtiNode& Ref(uint16_t typeId) {
    refTypeId = typeId;
    return *this;
  }
  CtiNode& Value(uint8_t kind, uint32_t v, uint32_t to = 0) {
    valueType = kind;
    value = v;
    valueTo = to;
    return *this;
  }
  CtiNode& Text(std::string v) {
    valueString = std::move(v);
    return *this;
  }
  CtiNode& Bits(uint16_t v) {
    bitLength = v;
    return *this;
  }
  CtiNode& Members(std::vector<CtiNode> v) {
    members = std::move(v);
    return *this;
  }
};

/// A compound (type 3) with an id, a dotted unique name (its identifier is the last component)
/// and members.
CtiNode Compound(uint16_t id, std::string uniqueName, std::vector<CtiNode> members = {});
/// A value IE of the given node type (4 to 20) with an id, a dotted unique name and a bit length.
CtiNode Field(uint8_t type, uint16_t id, std::string uniqueName, uint16_t bits);
/// A named value (type 15, single value) whose comments are the shown name.
CtiNode NamedValue(uint32_t value, std::string name);
/// A named range (type 15, value type 1) from..to whose comments are the shown name.
CtiNode NamedRange(uint32_t from, uint32_t to, std::string name);
/// A number constant (type 1, value type 0) with an id and an identifier.
CtiNode NumberConstant(uint16_t id, std::string identifier, uint32_t value);
/// A text constant (type 1, value type 3) with an id and an identifier.
CtiNode TextConstant(uint16_t id, std::string identifier, std::string text);
/// A variable (type 2) with an id and an identifier.
CtiNode Variable(uint16_t id, std::string identifier);

/// Builds a catalogue from a small node tree and writes it through CCtiFile::WriteFile, the way the
/// compiler hands one over: the constant and variable nodes, the root tree and extra definitions
/// each take the index slot of their id (in that order; a later node with the same id wins).
///
///   CtiBuilder b;
///   b.Organization("Halvorn").Constant(NumberConstant(0, "zero", 0))
///    .Root(Compound(4, "P", {Field(8, 5, "P.a", 3), Field(4, 6, "P.b", 8)}));
///   b.Write(dir / "P.cti");
class CtiBuilder {
 public:
  CtiBuilder();
  ~CtiBuilder();
  CtiBuilder(const CtiBuilder&) = delete;
  CtiBuilder& operator=(const CtiBuilder&) = delete;

  CtiBuilder& Organization(std::string_view text);
  CtiBuilder& Description(std::string_view text);
  CtiBuilder& DeclarationText(std::string_view text);
  CtiBuilder& DeclarationBytes(const std::vector<uint8_t>& bytes);
  CtiBuilder& LsbFirst(bool on);
  /// The size of the id space; by default the highest id used plus 1.
  CtiBuilder& NodeCount(uint32_t count);

  CtiBuilder& Constant(CtiNode node);
  CtiBuilder& Variable(CtiNode node);
  CtiBuilder& Root(CtiNode node);
  /// A type definition that other nodes name by refTypeId: indexed (so written as an entry of its
  /// own) but not under the root.
  CtiBuilder& Definition(CtiNode node);

  /// The header the builder writes (counts filled in).
  _CTI_FILE_HDR_Struct Header() const;
  /// The catalogue as the compiler hands it to CCtiFile::WriteFile; valid until the builder changes
  /// or is destroyed.
  _CtiInputInfo* Input();
  /// Writes the file; false when CCtiFile::WriteFile fails.
  bool Write(const std::filesystem::path& path);

 private:
  struct Built;
  _CTI_FILE_HDR_Struct header_{};
  bool countGiven_ = false;
  std::vector<CtiNode> constants_, variables_, definitions_;
  std::unique_ptr<CtiNode> root_;
  std::unique_ptr<Built> built_;
};

/// Everything a read CCtiFile holds, as a catalogue to write again: the fetched header of path and
/// the file's node index (FindNodeByID for every id). Valid while file lives and is not read again.
struct CtiReadBack {
  _CTI_FILE_HDR_Struct header{};
  std::vector<_CtiNodeInfo*> index;
  _CtiInputInfo input{};
};
/// Fills back from file, whose last read was path; false when the header cannot be fetched.
bool ReadBackCatalogue(CCtiFile& file, const std::filesystem::path& path, CtiReadBack& back);

}  // namespace testing_support
