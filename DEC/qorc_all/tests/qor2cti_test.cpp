// The catalogue generator: node types, bit lengths, names, named values and references, checked
// in memory and after a CCtiFile write and read.
#include "qorcompile/qor2cti.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "cti_test_util.h"
#include "testing/temp_dir.h"

namespace {

using ctitest::Compile;
using ctitest::CtiPtr;
using ctitest::LogCapture;
using ctitest::Member;
using ctitest::TreePtr;

// Generates the catalogue of source, writes it and reads it back.
class Catalogue {
 public:
  // Any step that fails returns at once and leaves read_ false, so a test has to assert ok()
  // before it touches the rest. When Compile or Generate fails, file_ is still empty, and file(),
  // Root() and ByName() would dereference a null pointer.
  explicit Catalogue(const std::string& source) {
    tree_ = Compile(source);
    if (!tree_) return;
    if (!gen_.Generate(tree_.get(), info_)) return;
    file_.reset(CCtiFile::CreateInstance());
    path_ = (dir_.path() / "t.cti").string();
    if (!file_->WriteFile(path_.c_str(), info_)) return;
    read_ = file_->ReadFile(path_.c_str());
  }
  // The generator that made the nodes frees them, and gen_ is still alive here because members go
  // after the destructor body. The call also runs with info_ null, when Compile failed.
  ~Catalogue() { gen_.Free(info_); }

  bool ok() const { return read_; }
  // This is the tree as Generate built it in memory. Root() and ByName() ask file_ instead, which
  // has been through the write and the read, so the two views can differ in shape.
  _CtiInputInfo* info() const { return info_; }
  CCtiFile& file() { return *file_; }
  _SQorTree& tree() { return *tree_; }
  const std::string& path() const { return path_; }
  const _CtiNodeInfo* Root() {
    _CtiNodeInfo* root = nullptr;
    file_->GetRootNodeInfo(root);
    return root;
  }
  // The id 0xFFFFFFFF means that the name is unknown. It becomes a null pointer here, so that
  // tests can check the result with ASSERT_NE before they use it.
  const _CtiNodeInfo* ByName(const char* unique) {
    uint32_t id = file_->GetIeIdByIdentifier(unique);
    return id == 0xFFFFFFFF ? nullptr : file_->FindNodeByID(id);
  }

 private:
  // Declared first and therefore destroyed last, so the directory outlives file_ and the path that
  // points into it.
  testing_support::TempDir dir_;
  TreePtr tree_;
  CQor2CtiNode gen_;
  _CtiInputInfo* info_ = nullptr;
  CtiPtr file_;
  std::string path_;
  bool read_ = false;
};

// A packet is a node of type 3, the same number that sequences and loops get. A size counts in
// units of the field's own kind: binbit:3 is 3 bits, and decbyte without a size is one byte, 8
// bits.
TEST(Qor2Cti, PacketMembersGiveTypesBitLengthsAndDottedNames) {
  LogCapture log;
  Catalogue c("P ::= packet { a binbit:3; b decbyte; }");
  ASSERT_TRUE(c.ok()) << log.All();
  const _CtiNodeInfo* root = c.Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->nodeType, 3);
  EXPECT_STREQ(root->internalUniqueName, "P");
  ASSERT_EQ(root->subMemberCount, 2);
  const _CtiNodeInfo& a = root->subMembers[0];
  const _CtiNodeInfo& b = root->subMembers[1];
  EXPECT_EQ(a.nodeType, 8);
  EXPECT_EQ(a.valueBitLength, 3);
  EXPECT_STREQ(a.internalUniqueName, "P.a");
  EXPECT_STREQ(a.identifier, "a");
  EXPECT_EQ(b.nodeType, 4);
  EXPECT_EQ(b.valueBitLength, 8);
  EXPECT_STREQ(b.internalUniqueName, "P.b");
  // Compares pointers: the search by name and the search by id must end at the same node, not at
  // two equal copies.
  EXPECT_EQ(c.ByName("P.b"), c.file().FindNodeByID(b.id));
}

// The named values hang below the field as nodes of type 15. They carry CTI_NO_ID, so a text is
// found through the id of the field together with the value.
TEST(Qor2Cti, SignedFieldWithNamedValuesIsFoundByItsValues) {
  LogCapture log;
  Catalogue c("P ::= packet { s decbyte signed { 1 : \"one\"; 2 : \"two\"; }; }");
  ASSERT_TRUE(c.ok()) << log.All();
  const _CtiNodeInfo* s = c.ByName("P.s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nodeType, 5);
  ASSERT_EQ(s->subMemberCount, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s->subMembers[i].nodeType, 15);
    EXPECT_EQ(s->subMembers[i].valueType, CTI_VALUE_SINGLE);
    EXPECT_EQ(s->subMembers[i].value, uint32_t(i + 1));
    EXPECT_EQ(s->subMembers[i].id, CTI_NO_ID);
  }
  EXPECT_STREQ(c.file().FindComments(s->id, 1), "one");
  EXPECT_STREQ(c.file().FindComments(s->id, 2), "two");
  // 3 has no entry and the list has no default, so there is no text to give.
  EXPECT_EQ(c.file().FindComments(s->id, 3), nullptr);
}

// Plain numbers are decimal and quoted ones are hex bytes, so 10 .. 20 stays 10 to 20 while '0F'
// is 15. The ends of a range may differ in byte count, as in '01' .. '0102', and -1 is kept as the
// unsigned 0xFFFFFFFF. The entries stay in source order, which is why the checks can go by index.
TEST(Qor2Cti, NamedValuesOfEveryKind) {
  LogCapture log;
  Catalogue c(
      "P ::= packet { v hexbyte:4 { 10 .. 20 : \"teens\"; '0F' : \"f\"; '0800' : \"ip\"; '0A0B0C' : "
      "\"three\";\n"
      "'DEADBEEF' : \"dead\"; '01' .. '0102' : \"bytes\"; -1 : \"all\"; default : \"other\"; }; }");
  ASSERT_TRUE(c.ok()) << log.All();
  const _CtiNodeInfo* v = c.ByName("P.v");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->subMemberCount, 8);
  const _CtiNodeInfo* m = v->subMembers;
  EXPECT_EQ(m[0].valueType, CTI_VALUE_RANGE);
  EXPECT_EQ(m[0].value, 10u);
  EXPECT_EQ(m[0].valueTo, 20u);
  EXPECT_EQ(m[1].value, 0x0Fu);
  EXPECT_EQ(m[2].value, 0x0800u);
  EXPECT_EQ(m[3].value, 0x0A0B0Cu);  // three bytes keep their number
  EXPECT_EQ(m[4].value, 0xDEADBEEFu);
  EXPECT_EQ(m[5].valueType, CTI_VALUE_RANGE);
  EXPECT_EQ(m[5].value, 0x01u);
  EXPECT_EQ(m[5].valueTo, 0x0102u);
  EXPECT_EQ(m[6].value, 0xFFFFFFFFu);
  EXPECT_EQ(m[7].valueType, CTI_VALUE_DEFAULT);
  EXPECT_STREQ(m[7].comments, "other");
  // The default stands last in the list, yet the exact entry has to win for this value.
  EXPECT_STREQ(c.file().FindComments(v->id, 0x0A0B0C), "three");
}

// Both fields must point at the one node T by its id, and they take over its node type 3.
TEST(Qor2Cti, TwoReferencesShareOneDefinitionNode) {
  LogCapture log;
  Catalogue c("T ::= sequence { x decbyte:2; };\nP ::= packet { a T; b T; }");
  ASSERT_TRUE(c.ok()) << log.All();
  const _CtiNodeInfo* t = c.ByName("T");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->nodeType, 3);
  const _CtiNodeInfo* a = c.ByName("P.a");
  const _CtiNodeInfo* b = c.ByName("P.b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->refTypeId, t->id);
  EXPECT_EQ(b->refTypeId, t->id);
  EXPECT_EQ(a->nodeType, 3);
  // Read back, a reference takes its definition's members.
  EXPECT_EQ(a->refNode, t);
  ASSERT_EQ(a->subMemberCount, 1);
  // The member keeps the name of its definition, T.x and not P.a.x, because it belongs to T
  // whichever field leads to it.
  EXPECT_STREQ(a->subMembers[0].internalUniqueName, "T.x");
  EXPECT_EQ(a->subMembers[0].valueBitLength, 16);
  // In memory the reference carries one sub-member built from the definition.
  const _CtiNodeInfo* root = c.info()->root;
  ASSERT_EQ(root->subMemberCount, 2);
  // The same field a shows T as its child here, but T.x when it is reached through file_. Code
  // that walks the tree has to know which of the two forms it holds.
  ASSERT_EQ(root->subMembers[0].subMemberCount, 1);
  EXPECT_STREQ(root->subMembers[0].subMembers[0].internalUniqueName, "T");
}

// The bodies of while, if and switch add their fields straight to the packet in source order. Here
// k and v come from the loop, one and other from the switch, and neither the statements nor their
// breaks leave a member.
TEST(Qor2Cti, ControlStatementsAreFlattenedAndBreaksLeftOut) {
  LogCapture log;
  Catalogue c(
      "P ::= packet {\n"
      "  t decbyte;\n"
      "  while (left_bits > 0) { k decbyte; if (k == 0) break; else v hexbyte; }\n"
      "  switch (t) { case 1: one set; break; default: other set; }\n"
      "  t = t + 1;\n"
      "}\n");
  ASSERT_TRUE(c.ok()) << log.All();
  const _CtiNodeInfo* root = c.Root();
  ASSERT_NE(root, nullptr);
  std::string names;
  for (uint16_t i = 0; i < root->subMemberCount; ++i) {
    const _CtiNodeInfo& m = root->subMembers[i];
    // The assignment has no identifier, and a null pointer must not be made into a string, so it
    // is shown as "?".
    names += (m.identifier ? m.identifier : "?") + std::string("/") + std::to_string(m.nodeType) + " ";
  }
  // The assignment stays as a member: a value computed by an expression (type 0).
  EXPECT_EQ(names, "t/4 k/4 v/7 one/9 other/9 ?/0 ");
}

// A length is given only where the size is written as a number or comes with a referenced type: a
// is 2 bytes, 16 bits, and w takes the 32 bits of W.
TEST(Qor2Cti, BitLengthsFollowSizesAndReferences) {
  LogCapture log;
  Catalogue c(
      "W ::= decbyte:4;\nN ::= 3;\n"
      "P ::= packet { n decbyte; a decbyte:2; b hexbyte; c decbit:n; d binbit:5; e string(\" \"); w W; f "
      "decbit: N; g set; }");
  ASSERT_TRUE(c.ok()) << log.All();
  // Zero means that the node gives no fixed length. That holds for c, sized by the field n, for e,
  // which ends at a separator, and also for f, although its size N is a constant of 3.
  struct {
    const char* name;
    uint16_t bits;
  } expected[] = {{"P.a", 16}, {"P.b", 8},  {"P.c", 0}, {"P.d", 5},
                  {"P.e", 0},  {"P.w", 32}, {"P.f", 0}, {"P.g", 1}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const _CtiNodeInfo* n = c.ByName(e.name);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->valueBitLength, e.bits);
  }
}

// A named compound adds a step to the name, as in P.hdr.len, while an if adds none, so y is P.y.
// The reference T has no name of its own and is listed under that of its type, as P.T, next to the
// definition T.
TEST(Qor2Cti, DottedNamesGoThroughNestedCompoundsButNotStatements) {
  LogCapture log;
  Catalogue c(
      "T ::= sequence { x decbyte; };\nP ::= packet { f binbit; hdr sequence { len decbyte; }\n"
      "if (f) { y decbyte; } T; }");
  ASSERT_TRUE(c.ok()) << log.All();
  for (const char* name : {"P.hdr", "P.hdr.len", "P.y", "P.T", "T", "T.x"}) {
    EXPECT_NE(c.ByName(name), nullptr) << name;
  }
}

// The text of field goes behind the name f in a packet of one field, and type is the node type
// expected for it.
struct TypeCase {
  const char* field;
  uint8_t type;
};

// The cases with two flags fix which one wins: signed beats fmt_dot (5, not 11) and fmt_line beats
// fmt_ip6 (12, not 18). Some flags depend on the base type: fmt_ascII turns hexbyte into 16 but
// leaves decbyte at 4, and fmt_line gives 12 for hexbyte and 13 for decbyte.
TEST(Qor2Cti, NodeTypesFollowMetaTypesAndDisplayFlags) {
  const TypeCase cases[] = {
      {"set", 9},
      {"binbit", 8},
      {"decbit", 4},
      {"decbit signed", 5},
      {"hexbyte", 7},
      {"hexbyte signed fmt_dot", 5},
      {"hexbyte fmt_dot", 11},
      {"hexbyte fmt_line", 12},
      {"hexbyte fmt_bcd", 14},
      {"hexbyte fmt_ascII", 16},
      {"hexbyte fmt_apn", 17},
      {"hexbyte fmt_ip6", 18},
      {"hexbyte fmt_ip6 fmt_line", 12},
      {"decbyte", 4},
      {"decbyte signed", 5},
      {"decbyte fmt_dot", 10},
      {"decbyte fmt_line", 13},
      {"decbyte fmt_bcd", 14},
      {"decbyte fmt_ascII", 4},
      {"decbyte fmt_apn", 17},
      {"decbyte fmt_ip6", 18},
      {"string(\" \")", 6},
      {"peekstring(\" \")", 20},
      {"peekdata(0)", 20},
      {"dns_string", 19},
      {"sequence { a set; }", 3},
      {"loop { a set; } within (8)", 3},
  };
  for (const TypeCase& tc : cases) {
    SCOPED_TRACE(tc.field);
    // A new capture per case keeps the messages of earlier cases out of the failure text.
    LogCapture log;
    Catalogue c(std::string("P ::= packet { f ") + tc.field + "; }");
    ASSERT_TRUE(c.ok()) << log.All();
    const _CtiNodeInfo* f = c.ByName("P.f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nodeType, tc.type);
  }
}

TEST(Qor2Cti, HeaderConstantsAndVariables) {
  LogCapture log;
  Catalogue c(
      "header Demo { desc \"A demo\"; org \"Halvorn\"; gpid '01 02 03'; lsbi; }\n"
      "K ::= 40;\nS ::= \"\\r\\n\";\nB ::= '0800';\nvar v decbyte:2 desc \"counter\";\n"
      "P ::= packet { a decbyte: K; }");
  ASSERT_TRUE(c.ok()) << log.All();
  const _CTI_FILE_HDR_Struct* h = c.info()->header;
  // Takes exactly four characters, so the check does not depend on a terminating zero after the
  // name.
  EXPECT_EQ(std::string(h->declarationText, 4), "Demo");
  EXPECT_STREQ(h->description, "A demo");
  EXPECT_STREQ(h->organization, "Halvorn");
  EXPECT_EQ(h->lsbFirst, 1);
  // The blanks inside the quoted bytes separate them and count for nothing, so '01 02 03' is three
  // bytes and the last is 3.
  EXPECT_EQ(h->declarationBytes[2], 3);
  EXPECT_EQ(h->constCount, 8u);  // the four predefined, K, S, B and the size 2 of v
  EXPECT_EQ(h->varCount, 1u);
  EXPECT_EQ(h->nodeCount, c.tree().idCount);

  _CTI_FILE_HDR_Struct* read = nullptr;
  // A second instance has nothing in memory from the first, so the header it returns must come
  // from the disk. FetchFileHeader answers 0 on success.
  CtiPtr again(CCtiFile::CreateInstance());
  ASSERT_EQ(again->FetchFileHeader(c.path().c_str(), read), 0);
  EXPECT_EQ(std::memcmp(read, h, sizeof *h), 0);

  // Ids count from 0 in order of declaration: the predefined constants take 0 to 3, then K is 4, S
  // is 5 and B is 6. Another predefined constant would shift these numbers and the count of 8
  // above.
  const _CtiNodeInfo* k = c.file().FindNodeByID(4);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->nodeType, 1);
  EXPECT_STREQ(k->identifier, "K");
  EXPECT_EQ(k->valueType, CTI_VALUE_SINGLE);
  EXPECT_EQ(k->value, 40u);
  const _CtiNodeInfo* s = c.file().FindNodeByID(5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->valueType, CTI_VALUE_TEXT);
  EXPECT_STREQ(s->valueString, "\r\n");
  const _CtiNodeInfo* b = c.file().FindNodeByID(6);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->value, 0x0800u);
  // A constant written as quoted bytes has its number in value, here 0x0800, but no value type. K,
  // a plain number, has CTI_VALUE_SINGLE.
  EXPECT_EQ(b->valueType, CTI_NO_VALUE_TYPE);
  // Id 0 belongs to a real node, the first predefined constant, so it must not be read as "no
  // node".
  const _CtiNodeInfo* zero = c.file().FindNodeByID(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->nodeType, 1);
  // The id is taken from the tree, because the constant made for the size 2 of v also uses up an
  // id.
  const _CtiNodeInfo* v = c.file().FindNodeByID(c.tree().variables[0]->id);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->nodeType, 2);
  EXPECT_STREQ(v->identifier, "v");
  EXPECT_STREQ(v->comments, "counter");
}

TEST(Qor2Cti, ATreeWithoutPacketFails) {
  LogCapture log;
  TreePtr tree = Compile("T ::= decbyte;");
  ASSERT_TRUE(tree) << log.All();
  CQor2CtiNode gen;
  // A pointer that is plainly not null shows that Generate clears it on failure, rather than
  // leaving what the caller had in it.
  _CtiInputInfo* info = reinterpret_cast<_CtiInputInfo*>(1);
  EXPECT_FALSE(gen.Generate(tree.get(), info));
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(log.All(), "8: Warning:No packet defined in t.qor!\n|");
  // Comes after the check of the log, so a message for the null tree would not disturb that
  // comparison.
  EXPECT_FALSE(gen.Generate(nullptr, info));
}

// A definition that holds a field of its own type: the parser refuses it, so the tree is made by
// hand from a sound one.
TEST(Qor2Cti, ADefinitionHoldingItselfFails) {
  LogCapture log;
  TreePtr tree = Compile("T ::= sequence {\n  a decbyte;\n};\nP ::= packet { t T; }");
  ASSERT_TRUE(tree) << log.All();
  // T is declared first, so it is the first item of the first section. The raw pointer serves both
  // as the target and as the parent of the new node.
  _SQorNode* t = tree->sections[0].items[0].get();
  auto self = std::make_unique<_SQorNode>();
  self->kind = QOR_KIND_TYPE_REF;
  self->meta = QOR_META_REFERENCE;
  self->altName = "T";
  self->name = "again";
  self->target = t;
  self->parent = t;
  self->line = 3;
  // The sibling link has to be set before the push: afterwards back() would be the new node
  // itself, and self would be empty after the move.
  t->children.back()->next = self.get();
  t->children.push_back(std::move(self));
  CQor2CtiNode gen;
  _CtiInputInfo* info = nullptr;
  EXPECT_FALSE(gen.Generate(tree.get(), info));
  // The 3 in brackets is the line given to the handmade node, so the message points at the inner
  // reference and not at the definition.
  EXPECT_EQ(log.All(), "0: (3):Error:Recursive call for \"T\" is not allowed!\n|");
  // The definitions have no parent again afterwards.
  EXPECT_EQ(t->parent, nullptr);
}

// One generator works on one tree twice. Anything the first run left behind in either of them,
// such as changed ids or parents, would show up as different bytes. T is used both directly and
// inside a while, so both paths are repeated.
TEST(Qor2Cti, GeneratingTwiceGivesTheSameCatalogue) {
  LogCapture log;
  testing_support::TempDir dir;
  TreePtr tree =
      Compile("T ::= sequence { x decbyte; };\nP ::= packet { a T; while (left_bits > 0) { b T; break; } }");
  ASSERT_TRUE(tree) << log.All();
  CQor2CtiNode gen;
  std::string files[2];
  for (int i = 0; i < 2; ++i) {
    _CtiInputInfo* info = nullptr;
    ASSERT_TRUE(gen.Generate(tree.get(), info)) << log.All();
    std::string path = (dir.path() / ("t" + std::to_string(i) + ".cti")).string();
    CtiPtr file(CCtiFile::CreateInstance());
    ASSERT_TRUE(file->WriteFile(path.c_str(), info));
    // The nodes may go only after WriteFile has used them, and before the next run makes new ones.
    gen.Free(info);
    std::ifstream in(path, std::ios::binary);
    files[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(files[0], files[1]);
  // Freeing nothing must be allowed, since the destructor of Catalogue does it after a failed
  // Compile.
  gen.Free(nullptr);
}

// The catalogue of a small source, byte for byte. After checking a change by hand, run the test
// with QOR_UPDATE_GOLDEN=1 to write the new tests/data/golden.cti.
TEST(Qor2Cti, GoldenCatalogue) {
  LogCapture log;
  std::ifstream src(std::string(TALVEX_TEST_DATA) + "/golden.qor");
  ASSERT_TRUE(src);
  // The extra brackets around the first iterator keep the compiler from reading this line as a
  // function declaration.
  std::string source((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
  Catalogue c(source);
  ASSERT_TRUE(c.ok()) << log.All();
  std::ifstream produced(c.path(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(produced)), std::istreambuf_iterator<char>());
  const std::string goldenPath = std::string(TALVEX_TEST_DATA) + "/golden.cti";
  // Only the exact value 1 writes the file. The stream is a temporary that closes at the end of
  // its statement, so the new bytes are on disk before the file is opened again below. The
  // comparison then proves nothing in such a run.
  if (const char* update = std::getenv("QOR_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(goldenPath, std::ios::binary) << bytes;
  }
  std::ifstream golden(goldenPath, std::ios::binary);
  ASSERT_TRUE(golden) << "missing golden file; the produced one is " << c.path();
  std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.size(), expected.size());
  // EXPECT_TRUE on the comparison keeps two binary strings out of the failure output; the sizes
  // checked before give a first hint.
  EXPECT_TRUE(bytes == expected) << "the catalogue of golden.qor changed";
}

}  // namespace
