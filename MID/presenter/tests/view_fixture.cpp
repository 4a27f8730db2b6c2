/*
 * Builds a throwaway protocol installation on disk and supplies the frames that go with it. Each
 * demo protocol becomes two files with the same stem, a catalogue (.cti) from CtiBuilder and a
 * decoding program (.din) assembled from text, and the stack files refer to the protocols by name.
 * ViewTree writes these files before it creates the managers over the folder. DemoSession borrows
 * its stacks from that tree, so the tree has to outlive the session. DemoBytes lays out content
 * that fits the Lead and Body programs, Frame puts a header before it, and MemorySource serves the
 * result by frame number.
 */
#include "view_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/byteorder.h"
#include "testing/frame_record.h"
#include "testing/gtest/xml_environment.h"
#include "testing/protocols/cti_builder.h"
#include "testing/protocols/default_stack.h"
#include "testing/protocols/din_assembler.h"

namespace view_fixture {

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// WriteProtocol puts these four constants before each program. They repeat the values of
// BaseConstants in the same order, so an index means the same in program and catalogue: READ_MSB 5
// 1 16 names constant 1, READ_MSB 7 3 1 names constant 3 (bits_left), which starts at 0 and is
// used after IE3_BITS_LEFT.
constexpr const char* kPrelude = ".const 0\n.const 1\n.const 8\n.const 0\n";

std::vector<CtiNode> BaseConstants() {
  return {NumberConstant(0, "zero", 0), NumberConstant(1, "one", 1), NumberConstant(2, "eight", 8),
          NumberConstant(3, "bits_left", 0)};
}

constexpr const char* kLeadProgram = R"(.ieids 8
LAYER_BEGIN
COMP_BEGIN 4
IE_BEGIN 5
READ_MSB 5 1 16
IE_BEGIN 6
READ_MSB 6 1 16
IE3_BITS_LEFT
IE_BEGIN 7
READ_MSB 7 3 1
MARK_PAYLOAD 7
COMP_END_MSB 4
LAYER_END_MSB
END
)";

// Compound 8 is written out twice, one block per item. IEs 11, 12 and 13 take 3 + 18 + 3 = 24
// bits, so together they fill exactly three bytes before the tail.
constexpr const char* kBodyProgram = R"(.ieids 16
LAYER_BEGIN
COMP_BEGIN 4
IE_BEGIN 5
READ_MSB 5 1 8
IE_BEGIN 6
READ_NAME 6
IE_BEGIN 7
READ_MSB 7 1 32
COMP_BEGIN 8
IE_BEGIN 9
READ_MSB 9 1 8
IE_BEGIN 10
READ_MSB 10 1 8
COMP_END_MSB 8
COMP_BEGIN 8
IE_BEGIN 9
READ_MSB 9 1 8
IE_BEGIN 10
READ_MSB 10 1 8
COMP_END_MSB 8
IE_BEGIN 11
READ_MSB 11 1 3
IE_BEGIN 12
READ_MSB 12 1 18
IE_BEGIN 13
READ_MSB 13 1 3
IE3_BITS_LEFT
IE_BEGIN 14
READ_MSB 14 3 1
COMP_END_MSB 4
LAYER_END_MSB
END
)";

constexpr const char* kBareProgram = R"(.ieids 8
LAYER_BEGIN
IE_BEGIN 5
READ_MSB 5 1 8
LAYER_END_MSB
END
)";

// One value of IE 5 directly in the protocol (key 0) and one inside the compound.
constexpr const char* kLoopProgram = R"(.ieids 16
LAYER_BEGIN
IE_BEGIN 5
READ_MSB 5 1 8
COMP_BEGIN 8
IE_BEGIN 5
READ_MSB 5 1 8
COMP_END_MSB 8
LAYER_END_MSB
END
)";

// IE 9 once inside the inner compound and then once in the outer one, so that its chain holds
// the inner value (the higher key) first.
constexpr const char* kNestProgram = R"(.ieids 16
LAYER_BEGIN
COMP_BEGIN 4
COMP_BEGIN 6
COMP_BEGIN 7
IE_BEGIN 9
READ_MSB 9 1 8
COMP_END_MSB 7
IE_BEGIN 9
READ_MSB 9 1 8
COMP_END_MSB 6
COMP_END_MSB 4
LAYER_END_MSB
END
)";

constexpr const char* kRefProgram = R"(.ieids 16
LAYER_BEGIN
COMP_BEGIN 4
COMP_BEGIN 5
COMP_BEGIN 8
IE_BEGIN 9
READ_MSB 9 1 8
IE_BEGIN 10
READ_MSB 10 1 8
COMP_END_MSB 8
COMP_END_MSB 5
IE_BEGIN 6
READ_MSB 6 1 8
COMP_END_MSB 4
LAYER_END_MSB
END
)";

// The conditions test ie_id 5, which is demo::kLeadType: value 1 leads to pid 1 (Body), value 2 to
// pid 2 (Bare). The pids have to agree with the protocol ids in namespace demo.
constexpr const char* kDemoStack =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><protocol_stack>"
    "<protocol name=\"Lead\" pid=\"0\" protocol_type=\"din\">"
    "<next_protocol default=\"0\" name=\"Body\" pid=\"1\">"
    "<condition alg=\"EQ\" ie_id=\"5\" ie_name=\"Lead.message_type\" values=\"1\"/></next_protocol>"
    "<next_protocol default=\"0\" name=\"Bare\" pid=\"2\">"
    "<condition alg=\"EQ\" ie_id=\"5\" ie_name=\"Lead.message_type\" "
    "values=\"2\"/></next_protocol></protocol>"
    "<protocol name=\"Body\" pid=\"1\" protocol_type=\"din\"/>"
    "<protocol name=\"Bare\" pid=\"2\" protocol_type=\"din\"/></protocol_stack>";

// A failed ASSERT_TRUE returns from this function only: the test is marked as failed, but
// WriteDemo still goes on to the next protocol.
void WriteProtocol(const fs::path& dir, const std::string& name, CtiBuilder& catalogue, const char* program) {
  ASSERT_TRUE(catalogue.Write(dir / (name + ".cti")));
  DinBuilder din = AssembleDin(std::string(kPrelude) + program);
  ASSERT_TRUE(din.Write(dir / (name + ".din")));
}

void WriteDemo(const fs::path& protocolDir, const fs::path& stkDir) {
  {
    CtiBuilder c;
    // The node count equals the .ieids value of the program and lies above the highest id in use,
    // here 8 for ids up to 7.
    c.Organization("Halvorn").NodeCount(8);
    for (CtiNode& n : BaseConstants()) c.Constant(std::move(n));
    c.Root(Compound(4, "Lead",
                    {Field(4, demo::kLeadType, "Lead.message_type", 16)
                         .Members({NamedValue(1, "to body"), NamedValue(2, "to bare")}),
                     Field(12, demo::kLeadTag, "Lead.tag", 16).UniqueName("").Comments("a tag"),
                     Field(18, demo::kLeadPayload, "Lead.payload", 0).UniqueName("")}));
    WriteProtocol(protocolDir, "Lead", c, kLeadProgram);
  }
  {
    CtiBuilder c;
    c.Organization("Halvorn").NodeCount(16);
    for (CtiNode& n : BaseConstants()) c.Constant(std::move(n));
    // Unlike the request and reply members, this one is given no number; it is marked as the
    // default value instead.
    CtiNode unknown;
    unknown.type = 15;
    unknown.valueType = CTI_VALUE_DEFAULT;
    unknown.comments = "unknown";
    c.Root(Compound(
        demo::kBodyRoot, "Body",
        {Field(4, demo::kCode, "Body.message_type", 8)
             .Members({NamedValue(1, "request"), NamedValue(2, "reply"), unknown})
             .Comments("what the body is"),
         Field(19, demo::kName, "Body.name", 0), Field(10, demo::kAddr, "Body.addr", 32),
         // a is listed twice: its values start where the first listing's do.
         Compound(demo::kItem, "Body.item",
                  {Field(4, demo::kItemA, "Body.item.a", 8), Field(13, demo::kItemB, "Body.item.b", 8),
                   Field(4, demo::kItemA, "Body.item.a", 8)}),
         Field(8, demo::kFlags, "Body.flags", 3), Field(5, demo::kSpan, "Body.span", 18),
         Field(4, demo::kPad, "Body.pad", 3), Field(6, demo::kTail, "Body.tail", 0)}));
    WriteProtocol(protocolDir, "Body", c, kBodyProgram);
  }
  {
    // A catalogue without a root node.
    CtiBuilder c;
    c.Organization("Halvorn").NodeCount(8);
    for (CtiNode& n : BaseConstants()) c.Constant(std::move(n));
    WriteProtocol(protocolDir, "Bare", c, kBareProgram);
  }
  {
    // A compound whose second member names the compound itself as its type: through the borrowed
    // member array the member contains itself.
    CtiBuilder c;
    c.Organization("Halvorn").NodeCount(16);
    for (CtiNode& n : BaseConstants()) c.Constant(std::move(n));
    // The reference goes to id 8, the root compound that holds this member. It also shares id 5
    // with Loop.f, so the id alone does not tell the two members apart.
    CtiNode self = Field(4, 5, "Loop.again", 8);
    self.Ref(8);
    c.Root(Compound(8, "Loop", {self, Field(4, 5, "Loop.f", 8)}));
    WriteProtocol(protocolDir, "Loop", c, kLoopProgram);
  }
  {
    // A member that names a compound type, decoded as the compiler does it: a composite value of
    // the member holding a composite value of the type, which holds the type's fields.
    CtiBuilder c;
    c.Organization("Halvorn").NodeCount(16);
    for (CtiNode& n : BaseConstants()) c.Constant(std::move(n));
    // Pair stands outside the root and is tied to it by the reference in Ref.pair. The program
    // nests compound 8 in compound 5 to match, so three input bytes become hi, lo and after.
    c.Definition(Compound(8, "Pair", {Field(4, 9, "Pair.hi", 8), Field(4, 10, "Pair.lo", 8)}));
    CtiNode pair = Field(3, 5, "Ref.pair", 0);
    pair.Ref(8);
    c.Root(Compound(4, "Ref", {pair, Field(4, 6, "Ref.after", 8)}));
    WriteProtocol(protocolDir, "Ref", c, kRefProgram);
  }
  {
    // One field as a member of a compound and of the compound around it.
    CtiBuilder c;
    c.Organization("Halvorn").NodeCount(16);
    for (CtiNode& n : BaseConstants()) c.Constant(std::move(n));
    CtiNode inner = Compound(7, "Nest.inner", {Field(4, 9, "Nest.v", 8)});
    c.Root(Compound(4, "Nest", {Compound(6, "Nest.outer", {inner, Field(4, 9, "Nest.v", 8)})}));
    WriteProtocol(protocolDir, "Nest", c, kNestProgram);
  }
  // Each stream is a temporary that closes at the end of its statement, so the stack files are
  // complete before ViewTree creates its managers.
  std::ofstream(stkDir / "Demo.stk", std::ios::binary) << kDemoStack;
  std::ofstream(stkDir / "Ref.stk", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><protocol_stack>"
         "<protocol name=\"Ref\" pid=\"0\" protocol_type=\"din\"/></protocol_stack>";
  std::ofstream(stkDir / "Nest.stk", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><protocol_stack>"
         "<protocol name=\"Nest\" pid=\"0\" protocol_type=\"din\"/></protocol_stack>";
  std::ofstream(stkDir / "Loop.stk", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><protocol_stack>"
         "<protocol name=\"Loop\" pid=\"0\" protocol_type=\"din\"/></protocol_stack>";
}

}  // namespace

// The header only declares these three types. They must be complete before the constructor and
// destructor below, where the unique_ptr members need to be able to delete them.
struct ViewTree::Dirs : CDirManager {
  explicit Dirs(const std::string& libraryPath) : CDirManager(libraryPath) {}
};
struct ViewTree::Protocols : CProtocolManager {
  using CProtocolManager::CProtocolManager;
};
struct ViewTree::StackCatalogue : CStkManager {
  using CStkManager::CStkManager;
};

ViewTree::ViewTree() {
  for (const char* sub : {"bin", "stk", "protocol", "reasm", "conf"})
    fs::create_directories(dir_.path() / sub);
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow.
  EXPECT_TRUE(WriteDefaultStack(dir_.path() / "protocol", dir_.path() / "stk"));
  WriteDemo(dir_.path() / "protocol", dir_.path() / "stk");
  dirs_ = std::make_unique<Dirs>((dir_.path() / "bin" / "libdissector.so").string());
  protocols_ = std::make_unique<Protocols>(dirs_.get());
  stacks_ = std::make_unique<StackCatalogue>(dirs_.get(), protocols_.get());
}

// The stack catalogue was given pointers to both other managers, and the protocol catalogue one to
// the directory manager, so users go before what they use. dirs_ and then the temporary folder
// follow as members.
ViewTree::~ViewTree() {
  stacks_.reset();
  protocols_.reset();
}

CStkManager* ViewTree::Stacks() { return stacks_.get(); }

CStk* ViewTree::Stack(const char* name) { return stacks_->GetStkByName(name, false); }

int MemorySource::GetFrame(uint64_t n, _SFrame** frame) {
  auto it = frames.find(n);
  if (it == frames.end()) {
    *frame = nullptr;
    return -1;
  }
  // The frame is copied into the shared buffer, so a pointer from an earlier call must not be used
  // after this one.
  buffer_ = it->second;
  *frame = reinterpret_cast<_SFrame*>(buffer_.data());
  return 0;
}

int MemorySource::GetNextFrame(_SFrame** frame) {
  if (*frame == nullptr) return -1;
  // The current number is read before GetFrame overwrites the buffer it lives in. A gap ends the
  // walk: with frames 0, 1 and 3, the step after 1 fails and sets the pointer to null.
  return GetFrame((*frame)->frameNo + 1, frame);
}

void MemorySource::Add(const std::vector<uint8_t>& frame) {
  // The key is the frame number at byte 6 of the header, so the vector needs at least 14 bytes. A
  // second frame with the same number replaces the first.
  frames[byteorder::ReadLE64(frame.data() + 6)] = frame;
}

std::vector<uint8_t> Frame(const std::vector<uint8_t>& bytes, uint16_t stackIndex, uint64_t frameNo,
                           uint32_t seconds, uint32_t microseconds) {
  return FrameRecord(
      bytes,
      {.frameNo = frameNo, .seconds = seconds, .microseconds = microseconds, .stackIndex = stackIndex});
}

std::vector<uint8_t> DemoBytes(uint8_t code, const std::vector<uint8_t>* name) {
  std::vector<uint8_t> b{0x00, 0x01, 0xAB, 0xCD, code};
  // The last two bytes are a DNS-style pointer to offset 18 in the Body: code 1, name 6, address
  // 4, items 4 and bit fields 3 bytes put the tail there. A replacement name of another length
  // moves the tail.
  const std::vector<uint8_t> www{3, 'w', 'w', 'w', 0xC0, 18};
  const std::vector<uint8_t>& n = name != nullptr ? *name : www;
  b.insert(b.end(), n.begin(), n.end());
  // Read from the high bit, B5 5A 3C gives flags 5 (101), span 174919 (0x2AB47) and pad 4 (100).
  for (int v : {192, 168, 0, 1, 7, 33, 8, 44, 0xB5, 0x5A, 0x3C}) b.push_back(uint8_t(v));
  // The literal is split because a hex escape would swallow the following "e" or "c" as another
  // digit. The length 12 leaves out the terminator; the closing zero label is added separately.
  const std::string tail(
      "\x07"
      "example"
      "\x03"
      "com",
      12);
  b.insert(b.end(), tail.begin(), tail.end());
  b.push_back(0);
  return b;
}

DemoSession::DemoSession(ViewTree& tree) {
  // The order matters, since a frame's stack index selects from this list.
  stacks = {tree.Stack("Demo.stk"), tree.Stack("Ethernet_IP.stk")};
  EXPECT_NE(stacks[0], nullptr);
  EXPECT_NE(stacks[1], nullptr);
}

}  // namespace view_fixture
