// Domain names decoded from frames, with compression pointers resolved against the protocol that
// holds the name, and hostile names that must end without reading outside the frame.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "presenter/decviewbuilder.h"
#include "view_fixture.h"

namespace {

using namespace view_fixture;
using Bytes = std::vector<uint8_t>;

struct DomainNames : BuilderTest {
  // The text of the Body's name when its bytes are `name`, through the selected frame, in a
  // buffer of `size` bytes.
  std::string NameText(const Bytes& name, int size = 512) {
    source.frames.clear();
    source.Add(Frame(DemoBytes(2, &name), 0, 0));
    _SMtNodeInfo* root = nullptr;
    _SMdViewInfo* dump = nullptr;
    EXPECT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
    std::string text(size_t(size) + 16, '#');
    if (builder->GetIeValueStrInCurrentSelMsg(0, demo::kBody, demo::kName, text.data(), size) != 0)
      return "(none)";
    EXPECT_EQ(text.substr(size_t(size)), std::string(16, '#'));
    return text.c_str();
  }
  static Bytes Label(size_t n, char c) {
    Bytes b{uint8_t(n)};
    b.insert(b.end(), n, uint8_t(c));
    return b;
  }
};

TEST_F(DomainNames, NamesAndPointers) {
  // The Body starts at byte 4 of the frame; with a name of n bytes its tail ("example.com") is at
  // Body offset 12 + n.
  const Bytes plain{3, 'a', 'b', 'c', 2, 'd', 'e', 0};
  struct Case {
    const char* what;
    Bytes name;
    std::string text;
  } cases[] = {
      {"labels and the terminating zero", plain, "abc.de"},
      {"a label and a pointer into the protocol", {3, 'w', 'w', 'w', 0xC0, 18}, "www.example.com"},
      {"a pointer only", {0xC0, 14}, "example.com"},
      {"a pointer to the middle of a name", {0xC0, 14 + 8}, "com"},
      {"the root name", {0}, ""},
      {"a pointer to itself", {0xC0, 1}, "DNS name error..."},
      {"labels then a pointer back to them",
       {2, 'a', 'b', 0xC0, 1},
       "ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab."
       "ab.ab.ab."
       "ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab."
       "ab.ab.ab."
       "ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.ab.DNS name error..."},
      {"a pointer beyond the frame", {0xC0, 0xFF}, "DNS name error..."},
      {"the largest pointer", {0xFF, 0xFF}, "DNS name error..."},
      {"a pointer to the frame's last byte", {0xC0, 12 + 2 + 12}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NameText(c.name), c.text) << c.what;
}

TEST_F(DomainNames, NamesLongerThan256CharactersAreErrors) {
  Bytes four, five;
  for (int i = 0; i < 4; ++i) {
    Bytes l = Label(63, char('a' + i));
    four.insert(four.end(), l.begin(), l.end());
  }
  five = four;
  Bytes e = Label(63, 'e');
  five.insert(five.end(), e.begin(), e.end());
  four.push_back(0);
  five.push_back(0);
  const std::string a(63, 'a'), b(63, 'b'), c(63, 'c'), d(63, 'd');
  // Four labels of 63 are 255 characters with their dots.
  EXPECT_EQ(NameText(four), a + "." + b + "." + c + "." + d);
  EXPECT_EQ(NameText(five), a + "." + b + "." + c + "." + d + "." + "DNS name error...");
  // In an overview cell a name of that length does not fit: it is shown as "...".
  EXPECT_EQ(NameText(four, 128), "...");
}

TEST_F(DomainNames, LabelsRunningPastTheFrameEnd) {
  // The name's last label claims more bytes than the frame holds: the decoder stops there and
  // the text never reaches beyond the frame.
  Bytes name{2, 'o', 'k', 63};
  source.frames.clear();
  std::vector<uint8_t> frame = DemoBytes(2);
  frame.resize(kDemoNameOffset);
  frame.insert(frame.end(), name.begin(), name.end());
  source.Add(Frame(frame, 0, 0));
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  EXPECT_NE(root->error, 0);
  char text[512];
  const int found = builder->GetIeValueStrInCurrentSelMsg(0, demo::kBody, demo::kName, text, sizeof text);
  if (found == 0) {
    EXPECT_LT(std::string(text).size(), 300u);
  }
  _SMoColumnInfo* row = nullptr;
  EXPECT_EQ(builder->GetMoViewInfo(0, row), 0);
}

TEST_F(DomainNames, CallersWithoutADecodeResult) {
  source.Add(Frame(DemoBytes(2), 0, 0));
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(0, root, dump), 0);
  CDecRes* res = builder->GetCurrentDecRes();
  ASSERT_NE(res, nullptr);
  _SIE_Value* value = nullptr;
  ASSERT_EQ(res->GetIeValue(demo::kBody, demo::kName, value), 0);
  const _CtiNodeInfo* node =
      res->GetStk()->FindProtocolById(demo::kBody)->GetCtiFile()->FindNodeByID(demo::kName);
  ASSERT_NE(node, nullptr);
  char text[128];
  // The GUI's tables and the call engine have no decode result: a pointer ends the name.
  CDecViewBuilder::FormatMtMoColumnIeValue(node, value, text, sizeof text, dump->bytes, unsigned(-1),
                                           nullptr);
  EXPECT_STREQ(text, "www.DNS name error...");
  // With the decode result the frame's length is taken from it.
  CDecViewBuilder::FormatMtMoColumnIeValue(node, value, text, sizeof text, dump->bytes, demo::kBody, res);
  EXPECT_STREQ(text, "www.example.com");
  // A protocol without a record in the result has no base either.
  CDecViewBuilder::FormatMtMoColumnIeValue(node, value, text, sizeof text, dump->bytes, demo::kBare, res);
  EXPECT_STREQ(text, "www.DNS name error...");
  // Frame bytes that are not the result's frame: only the value's own bytes are read.
  std::vector<uint8_t> copy(dump->bytes, dump->bytes + dump->length);
  CDecViewBuilder::FormatMtMoColumnIeValue(node, value, text, sizeof text, copy.data(), demo::kBody, res);
  EXPECT_STREQ(text, "www.DNS name error...");
  CDecViewBuilder::FormatMtMoColumnIeValue(node, value, text, sizeof text, copy.data(), demo::kBody, res,
                                           uint32_t(copy.size()));
  EXPECT_STREQ(text, "www.example.com");
}

}  // namespace
