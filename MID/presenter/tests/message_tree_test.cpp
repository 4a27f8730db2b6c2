/*
 * Checks the message tree, the byte dump and the value texts that the builder keeps for one
 * selected frame. A test puts frames into the memory source, each naming its stack by index, and
 * calls GetMtMdViewInfo, which decodes the frame and hands out the root and the dump.
 * GetCurrentDecRes, GetIeValueStrInCurrentSelMsg and FormatBinForIeValue then work on that
 * selection, so they depend on the call having been made first. The tests cover whole, cut and
 * undecodable frames, catalogues that refer to or contain other types, and frames that fill or
 * outgrow the builder's arena.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dissector/decres.h"
#include "dissector/stk.h"
#include "presenter/decviewbuilder.h"
#include "view_fixture.h"

namespace {

using namespace view_fixture;
using Texts = std::vector<std::string>;

// The column texts of a node, "(null)" for a null slot.
Texts Columns(const _SMtNodeInfo& node) {
  Texts out;
  for (int32_t i = 0; i < node.columnCount; ++i)
    out.emplace_back(node.columnTexts[i] != nullptr ? node.columnTexts[i] : "(null)");
  return out;
}

// The child of node whose text is text; NULL when none.
const _SMtNodeInfo* Child(const _SMtNodeInfo& node, const std::string& text) {
  // The first match wins, so repeated children such as the two "item" nodes of the Body have to be
  // reached by index instead.
  for (int32_t i = 0; i < node.childCount; ++i)
    if (node.children[i].text != nullptr && text == node.children[i].text) return &node.children[i];
  return nullptr;
}

// Order and repeats are kept, so comparing the result checks the number of children and their
// sequence as well as their texts.
Texts ChildTexts(const _SMtNodeInfo& node) {
  Texts out;
  for (int32_t i = 0; i < node.childCount; ++i)
    out.emplace_back(node.children[i].text ? node.children[i].text : "");
  return out;
}

// BuilderTest supplies the session, source, builder and stack tree that the tests use; only the
// title's beginning is added here.
struct MessageTree : BuilderTest {
  // The title's start for a frame of the Demo stack.
  std::string StackName() { return "Protocol Stack Name:" + std::string(session.stacks[0]->GetStkName()); }
};

TEST_F(MessageTree, TreeOfACleanlyDecodedFrame) {
  // The last argument is the number the frame is asked for by, 9 here, although it is the only
  // frame in the source.
  source.Add(Frame(DemoBytes(2), 0, 9));
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(9, root, dump), 0);
  EXPECT_EQ(root->kind, MT_NODE_ROOT);
  EXPECT_EQ(root->title, StackName() + ".   Frame Size:35 Bytes.     Successful Decoding!");
  EXPECT_EQ(root->error, 0);
  // The root stands for the whole frame and not for a range of bits, so its end is -1 and it has
  // no column texts.
  EXPECT_EQ(root->endBit, -1);
  EXPECT_EQ(root->columnCount, 0);
  ASSERT_EQ(ChildTexts(*root), (Texts{"Lead", "Body"}));

  const _SMtNodeInfo& lead = root->children[0];
  EXPECT_EQ(lead.kind, MT_NODE_PROTOCOL);
  EXPECT_EQ(lead.protocolId, 0);
  EXPECT_EQ(lead.ieId, 0);
  EXPECT_EQ(lead.beginBit, 0);
  EXPECT_EQ(lead.columnCount, 0);
  // A protocol node holds one compound node, and the fields hang below that, which is why the
  // tests reach a field through two levels of children.
  ASSERT_EQ(lead.childCount, 1);
  EXPECT_EQ(ChildTexts(lead.children[0]), (Texts{"message_type", "tag", "payload"}));
  const _SMtNodeInfo* tag = Child(lead.children[0], "tag");
  ASSERT_NE(tag, nullptr);
  // Slot 0 stays null; the slots after it hold the value text, the catalogue comment, the number
  // and the bits. AB CD as a number is 43981.
  EXPECT_EQ(Columns(*tag), (Texts{"(null)", "AB-CD", "a tag", "43981", "10101011 11001101"}));

  const _SMtNodeInfo& body = root->children[1];
  EXPECT_EQ(body.kind, MT_NODE_PROTOCOL);
  EXPECT_EQ(body.protocolId, 1);
  // The Lead takes the first four bytes, so the Body starts at bit 32. Positions in the tree count
  // from the start of the frame, not of the protocol.
  EXPECT_EQ(body.beginBit, 32);
  ASSERT_EQ(body.childCount, 1);
  const _SMtNodeInfo& top = body.children[0];
  EXPECT_EQ(top.kind, MT_NODE_COMPOUND);
  EXPECT_STREQ(top.text, "Body");
  EXPECT_EQ(top.ieId, demo::kBodyRoot);
  EXPECT_EQ(top.stackId, 0);
  EXPECT_EQ(top.protocolId, 1);
  EXPECT_EQ(ChildTexts(top),
            (Texts{"message_type", "name", "addr", "item", "item", "flags", "span", "pad", "tail"}));

  // child is the index below the Body's compound node. Index 4, the second item, is left out here
  // and looked at after the loop.
  struct Expect {
    size_t child;
    int32_t kind, begin, end;
    Texts columns;
  } rows[] = {
      {0, MT_NODE_ELEMENT, 32, 39, {"(null)", "reply", "what the body is", "2", "00000010"}},
      {1, MT_NODE_ELEMENT, 40, 87, {"(null)", "www.example.com", "", "6", "00000011 ** 00010010"}},
      {2, MT_NODE_ELEMENT, 88, 119, {"(null)", "192.168.0.1", "", "3232235521", "11000000 ** 00000001"}},
      {3, MT_NODE_COMPOUND, 120, 135, {"(null)", "", "", "", "00000111 00100001"}},
      // Octet forms show whole bytes only: three bits have none.
      {5, MT_NODE_ELEMENT, 152, 154, {"(null)", "", "", "5", "101-----"}},
      // 18 bits from bit 3 of a byte: the last byte shown is the one its last bit is in.
      {6, MT_NODE_ELEMENT, 155, 172, {"(null)", "174919", "", "174919", "---10101 ** 00111---"}},
      {7, MT_NODE_ELEMENT, 173, 175, {"(null)", "4", "", "4", "-----100"}},
      {8,
       MT_NODE_ELEMENT,
       176,
       279,
       {"(null)",
        "\x07"
        "example"
        "\x03"
        "com",
        "", "0", "00000111 ** 00000000"}},
  };
  // The fields join without gaps, each beginning one bit after the last one ended. Bytes 19 to 21
  // hold flags, span and pad: 101 is 5, the next 18 bits are 174919, and the closing 100 is 4.
  for (const Expect& e : rows) {
    const _SMtNodeInfo& n = top.children[e.child];
    EXPECT_EQ(n.kind, e.kind) << n.text;
    EXPECT_EQ(n.beginBit, e.begin) << n.text;
    EXPECT_EQ(n.endBit, e.end) << n.text;
    EXPECT_EQ(n.error, 0) << n.text;
    EXPECT_EQ(Columns(n), e.columns) << n.text;
  }

  // The items, each with its two members: a is listed twice in the catalogue, but its values
  // begin at the same bits, so each shows once.
  for (size_t i : {3u, 4u}) {
    const _SMtNodeInfo& item = top.children[i];
    ASSERT_EQ(ChildTexts(item), (Texts{"a", "b"}));
    EXPECT_EQ(item.children[0].ieId, demo::kItemA);
  }
  // The two items differ in their bytes: the first holds 07 21, so its b is 33, and the second
  // begins with 08. Equal texts here would mean that one item's values were shown under both.
  EXPECT_EQ(Columns(top.children[3].children[1]), (Texts{"(null)", "33", "", "33", "00100001"}));
  EXPECT_EQ(Columns(top.children[4].children[0]), (Texts{"(null)", "8", "", "8", "00001000"}));

  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->length, 35u);
  const std::vector<uint8_t> bytes = DemoBytes(2);
  // The dump has to hold the frame's bytes themselves, since the positions in the tree are bit
  // offsets into them.
  EXPECT_EQ(std::vector<uint8_t>(dump->bytes, dump->bytes + dump->length), bytes);
}

TEST_F(MessageTree, HiddenColumnsWhenShown) {
  source.Add(Frame(DemoBytes(2), 0, 0));
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  builder->GetMtMoColumnInfoRef(mo, mt);
  // The lists handed out are the builder's own, so the change works on the next tree built. It has
  // to come before GetMtMdViewInfo, because the column texts are made there.
  for (_SMtColumn* c : *mt) c->shown = 1;
  (*mt)[2]->enabled = 0;  // no comments
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  const _SMtNodeInfo& top = root->children[1].children[0];
  const Texts code = Columns(top.children[0]);
  // Only the first seven slots are compared with fixed texts. The eighth depends on the instance
  // number given to the enclosing compound, so it is checked against that node's own slot 6.
  EXPECT_EQ(Texts(code.begin(), code.begin() + 7),
            (Texts{"(null)", "reply", "2", "00000010", "Body.message_type", "5", "0"}));
  // The parts of a compound value are keyed by its instance number.
  EXPECT_EQ(code[7], Columns(top)[6]);
  // An item's members carry the item's instance number as their key.
  const _SMtNodeInfo& item = top.children[4];
  const Texts itemColumns = Columns(item);
  const Texts member = Columns(item.children[1]);
  EXPECT_EQ(member[4], "Body.item.b");
  EXPECT_EQ(member[5], "10");
  EXPECT_EQ(member[6], "0");
  EXPECT_EQ(member[7], itemColumns[6]);
  // Plain elements show 0 as their instance number. If the item did too, the comparison above
  // would hold without telling one item's members from another's.
  EXPECT_NE(itemColumns[6], "0");
}

TEST_F(MessageTree, TruncatedFrame) {
  std::vector<uint8_t> bytes = DemoBytes(2);
  // The address covers bytes 11 to 14, so a frame of 13 bytes ends after its second byte.
  bytes.resize(13);  // the address has two of its four bytes
  source.Add(Frame(bytes, 0, 0));
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  EXPECT_NE(root->error, 0);
  const std::string title = root->title;
  EXPECT_EQ(title.rfind(StackName() + ".   Frame Size:13 Bytes.", 0), 0u) << title;
  // The ending has 18 characters, five spaces and "Bad Decoding!". Only the two ends of the title
  // are compared, so other text may stand between them.
  EXPECT_EQ(title.substr(title.size() - 18), "     Bad Decoding!");
  const _SMtNodeInfo* body = Child(*root, "Body");
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->childCount, 1);
  // The error becomes part of the node's text, so a search for plain "addr" would find nothing.
  const _SMtNodeInfo* addr = Child(body->children[0], "addr  (Length decoding error........)");
  ASSERT_NE(addr, nullptr) << ::testing::PrintToString(ChildTexts(body->children[0]));
  EXPECT_EQ(addr->error, 1);
  // The failed field keeps its five slots, and those after the first are empty strings, not null.
  // The two bytes that are there are not shown as half an address.
  EXPECT_EQ(Columns(*addr), (Texts{"(null)", "", "", "", ""}));
  EXPECT_EQ(dump->length, 13u);
}

TEST_F(MessageTree, FramesWithoutDecodeOrWithoutCatalogueRoot) {
  source.Add(Frame(DemoBytes(), 7, 0));  // no such stack
  std::vector<uint8_t> toBare = DemoBytes();
  // With 2 in byte 1 the Lead is followed by Bare instead of the Body.
  toBare[1] = 2;
  source.Add(Frame(toBare, 0, 1));
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  EXPECT_EQ(root->title,
            "Protocol Stack:" + std::string(session.stacks[0]->GetStkName()) + ".     Bad Decoding!");
  EXPECT_EQ(root->childCount, 0);
  // No stack has index 7, so nothing is decoded: the title names stack 0 with a different
  // beginning, the error is 0xFF and there is no decode result. The dump still shows the 35 bytes.
  EXPECT_EQ(root->error, 0xFF);
  EXPECT_EQ(builder->GetCurrentDecRes(), nullptr);
  EXPECT_EQ(dump->length, 35u);

  ASSERT_EQ(builder->GetMtMdViewInfo(1, root, dump), 0);
  ASSERT_EQ(ChildTexts(*root), (Texts{"Lead", "Bare"}));
  const _SMtNodeInfo& bare = root->children[1];
  EXPECT_EQ(bare.kind, MT_NODE_PROTOCOL);
  EXPECT_EQ(bare.childCount, 0);
  EXPECT_EQ(bare.children, nullptr);
  // A protocol without a catalogue root keeps protocolId 0, the same as the Lead, so the id does
  // not tell the two nodes apart; the kind and the missing children have to.
  EXPECT_EQ(bare.protocolId, 0);

  // A frame the source does not have: an empty root and an empty dump.
  EXPECT_EQ(builder->GetMtMdViewInfo(5, root, dump), -1);
  // The call fails but still hands out a root and a dump, so a view can draw them without a null
  // check. The title is null, though, and the decode result of the frame selected before is gone.
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->childCount, 0);
  EXPECT_EQ(root->title, nullptr);
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->length, 0u);
  EXPECT_EQ(builder->GetCurrentDecRes(), nullptr);
}

// Painting further rows reads other frames into the source's buffer; the selected frame's tree,
// dump and decode result stay those of the selected frame.
TEST_F(MessageTree, TreeDumpAndDecodeResultOutliveTheNextRows) {
  source.Add(Frame(DemoBytes(2), 0, 0));
  std::vector<uint8_t> other = DemoBytes(1);
  // The name's pointer leads to the tail at byte 22. Overwriting from byte 18 on makes sure that a
  // name resolved against this frame instead of the selected one would come out different.
  for (size_t i = 18; i < other.size(); ++i) other[i] = 0xEE;
  source.Add(Frame(other, 0, 1));
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  _SMoColumnInfo* row = nullptr;
  // Painting the row several times gives the source's buffer and the builder's row data a chance
  // to be reused before the selection is looked at again.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(builder->GetMoViewInfo(1, row), 0);
  EXPECT_STREQ(row->cells[2], "request");

  EXPECT_EQ(std::vector<uint8_t>(dump->bytes, dump->bytes + dump->length), DemoBytes(2));
  EXPECT_EQ(Columns(root->children[1].children[0].children[1])[1], "www.example.com");
  CDecRes* res = builder->GetCurrentDecRes();
  ASSERT_NE(res, nullptr);
  // The pointer leads into the selected frame's decode result, so it must not be used once that
  // result is dropped, as the reload further down does.
  _SIE_Value* code = nullptr;
  ASSERT_EQ(res->GetIeValue(demo::kBody, demo::kCode, code), 0);
  EXPECT_EQ(code->value, 2u);
  char text[64];
  EXPECT_EQ(builder->GetIeValueStrInCurrentSelMsg(0, demo::kBody, demo::kCode, text, sizeof text), 0);
  EXPECT_STREQ(text, "reply");
  EXPECT_EQ(builder->GetIeValueStrInCurrentSelMsg(0, demo::kBody, demo::kName, text, sizeof text), 0);
  EXPECT_STREQ(text, "www.example.com");
  // An unknown field returns -1 and empties the buffer, so the text of the call before cannot be
  // taken for this one's.
  EXPECT_EQ(builder->GetIeValueStrInCurrentSelMsg(0, demo::kBody, 999, text, sizeof text), -1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(builder->GetIeValueStrInCurrentSelMsg(0, 9, demo::kCode, text, sizeof text), -1);
  // Reloading a stack drops the selected frame's result, which went with the old stack.
  EXPECT_EQ(builder->ReloadProtocolStk(0, "Demo.stk"), 0);
  EXPECT_EQ(builder->GetCurrentDecRes(), nullptr);
  EXPECT_EQ(builder->GetIeValueStrInCurrentSelMsg(0, demo::kBody, demo::kCode, text, sizeof text), -1);
  // A failed reload leaves stack 0 usable: the same frame decodes again in the next call. After a
  // successful reload too, the frame has to be selected again to get a decode result.
  EXPECT_EQ(builder->ReloadProtocolStk(0, "NoSuch.stk"), -1);
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  EXPECT_NE(builder->GetCurrentDecRes(), nullptr);
}

TEST_F(MessageTree, BinaryFormOfTheCurrentFrame) {
  // Bytes 4 to 7 of the Demo frame: 02 03 77 77.
  source.Add(Frame(DemoBytes(2), 0, 0));
  // The value is made by hand: bits 32 to 39 are byte 4 of the frame, and only its two ends are
  // set.
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  char out[32];
  _SIE_Value v{};
  v.begin_bit = 32;
  v.end_bit = 39;
  builder->FormatBinForIeValue(&v, out, sizeof out);
  EXPECT_STREQ(out, "") << "no current frame yet";
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  struct Case {
    uint32_t begin, end;
    const char* bits;
  } cases[] = {
      {32, 39, "00000010"},
      {34, 36, "--000---"},               // 3 bits at bits 2-4 of a byte
      {38, 41, "------10 00------"},      // over two bytes
      {32, 47, "00000010 00000011"},      // 16 bits on a byte boundary
      {36, 51, "----0010 ** 0111----"},   // 16 bits from the middle of a byte: its real last byte
      {32, 55, "00000010 ** 01110111"},   // 24 bits
      {33, 48, "-0000010 ** 0-------"},   // 16 bits ending in the first bit of a third byte
      {32, 279, "00000010 ** 00000000"},  // to the frame's last byte
      {32, 280, ""},                      // one bit beyond the frame
      {39, 32, ""},                       // end before begin
  };
  // Bits outside the value print as dashes. A value that touches one or two bytes shows them in
  // full; from three on only the first and last appear, with ** between them. So 33 to 48 is only
  // 16 bits long but touches bytes 4, 5 and 6, and gets the short form. The frame has 280 bits, so
  // 279 is the last valid end.
  for (const Case& c : cases) {
    v.begin_bit = c.begin;
    v.end_bit = c.end;
    builder->FormatBinForIeValue(&v, out, sizeof out);
    EXPECT_STREQ(out, c.bits) << c.begin << "-" << c.end;
  }
  v.begin_bit = 32;
  v.end_bit = 55;
  // Nine bytes hold the first group of eight bits and the NUL, so the rest is cut off without a
  // mark.
  builder->FormatBinForIeValue(&v, out, 9);
  EXPECT_STREQ(out, "00000010");
  builder->FormatBinForIeValue(nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
}

TEST_F(MessageTree, CatalogueThatContainsItselfEndsAtTheDepthBound) {
  // The stack added here is the one the frame below names by index 2.
  session.stacks.push_back(tree.Stack("Loop.stk"));
  ASSERT_NE(session.stacks.back(), nullptr);
  source.Add(Frame({0x42, 0x43}, 2, 0));
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  ASSERT_EQ(root->childCount, 1);
  // Following the first child is enough, because the repetition nests downwards.
  const _SMtNodeInfo* node = &root->children[0];
  int depth = 0;
  while (node->childCount > 0) {
    node = &node->children[0];
    ++depth;
  }
  // More than two levels show that the catalogue really was followed into itself. The upper bound
  // is loose on purpose: what matters is that building the tree ends, not at which level.
  EXPECT_GT(depth, 2);
  EXPECT_LE(depth, 200);
}

TEST_F(MessageTree, MembersOfAReferencedCompoundType) {
  session.stacks.push_back(tree.Stack("Ref.stk"));
  ASSERT_NE(session.stacks.back(), nullptr);
  source.Add(Frame({0x12, 0x34, 0x56}, 2, 0));
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  ASSERT_EQ(root->childCount, 1);
  const _SMtNodeInfo& top = root->children[0].children[0];
  // The fields of the referenced type hang below "pair" and not beside it, and "after" goes on
  // behind them: bytes 12, 34 and 56 give 18, 52 and 86.
  ASSERT_EQ(ChildTexts(top), (Texts{"pair", "after"}));
  const _SMtNodeInfo& pair = top.children[0];
  EXPECT_EQ(pair.kind, MT_NODE_COMPOUND);
  ASSERT_EQ(ChildTexts(pair), (Texts{"hi", "lo"}));
  EXPECT_EQ(Columns(pair.children[0])[1], "18");
  EXPECT_EQ(Columns(pair.children[1])[1], "52");
  EXPECT_EQ(pair.children[1].beginBit, 8);
  EXPECT_EQ(Columns(top.children[1])[1], "86");
}

TEST_F(MessageTree, ValuesOfOneFieldInNestedCompounds) {
  // The field's values are decoded inner one first: each compound shows its own.
  session.stacks.push_back(tree.Stack("Nest.stk"));
  ASSERT_NE(session.stacks.back(), nullptr);
  source.Add(Frame({0x12, 0x34}, 2, 0));
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  ASSERT_EQ(root->childCount, 1);
  const _SMtNodeInfo& top = root->children[0].children[0];
  // The compound "outer" holds "inner" and a v of its own, and "inner" holds a v of the same
  // field, so the field alone does not say where a value belongs.
  ASSERT_EQ(ChildTexts(top), (Texts{"outer"}));
  const _SMtNodeInfo& outer = top.children[0];
  ASSERT_EQ(ChildTexts(outer), (Texts{"inner", "v"}));
  ASSERT_EQ(ChildTexts(outer.children[0]), (Texts{"v"}));
  // Byte 0 is 0x12, 18, and belongs to the inner v; byte 1 is 0x34, 52, and belongs to the outer
  // one, which therefore begins at bit 8. Values handed out in the wrong order would swap the two
  // numbers.
  EXPECT_EQ(Columns(outer.children[0].children[0])[1], "18");
  EXPECT_EQ(Columns(outer.children[1])[1], "52");
  EXPECT_EQ(outer.children[1].beginBit, 8);
}

TEST(MessageTreeArena, PartsThatDoNotFitAreLeftOut) {
  ViewTree tree;
  DemoSession session(tree);
  MemorySource source;
  // A frame as large as the room kept for the frame's copy leaves almost nothing for the tree.
  std::vector<uint8_t> bytes = DemoBytes(2);
  // The resize keeps the Demo bytes at the front and pads behind them, so the frame still begins
  // as one that decodes.
  bytes.resize(262144, 'x');
  source.Add(Frame(bytes, 0, 0));
  source.Add(Frame(DemoBytes(2), 0, 1));
  CDecViewBuilder* builder = CDecViewBuilder::CreateInstance(&session, &source, 1, 0, 1024, tree.Stacks());
  ASSERT_NE(builder, nullptr);
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  ASSERT_NE(root->title, nullptr);
  // No child count is checked for this frame, since how much of the tree fits depends on the room
  // left over. The title and the whole dump, down to byte 262143, have to be there.
  EXPECT_NE(std::string(root->title).find(".   Frame Size:262144 Bytes."), std::string::npos) << root->title;
  EXPECT_EQ(dump->length, 262144u);
  EXPECT_EQ(dump->bytes[262143], 'x');
  // A small frame leaves the whole tree room.
  ASSERT_EQ(builder->GetMtMdViewInfo(1, root, dump), 0);
  // The room taken by the large frame is free again for the next selection; otherwise this tree
  // would lose parts too.
  EXPECT_EQ(root->childCount, 2);
  // The builder works on the session and source passed to it, so it is deleted while those locals
  // still exist.
  builder->DeleteInstance();
}

TEST(MessageTreeArena, FramesLargerThanTheRoomKeptMakeTheArenaGrow) {
  ViewTree tree;
  DemoSession session(tree);
  MemorySource source;
  std::vector<uint8_t> bytes = DemoBytes(2);
  // 1 << 20 is 1048576 bytes, four times the size of the large frame in the test before.
  bytes.resize(1 << 20, 'y');
  source.Add(Frame(bytes, 0, 0));
  CDecViewBuilder* builder =
      CDecViewBuilder::CreateInstance(&session, &source, 1024, 65536, 1024, tree.Stacks());
  ASSERT_NE(builder, nullptr);
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  EXPECT_EQ(dump->length, 1u << 20);
  EXPECT_EQ(std::vector<uint8_t>(dump->bytes, dump->bytes + dump->length), bytes);
  // Both protocols show that growing the arena made room for the tree as well as for the copied
  // bytes.
  EXPECT_EQ(root->childCount, 2);
  builder->DeleteInstance();
}

}  // namespace
