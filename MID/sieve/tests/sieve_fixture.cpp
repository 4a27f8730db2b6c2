/*
 * Builds a small protocol library in a temporary directory and decodes hand-made frames with it,
 * so tests know each field's bits in advance. The catalogue, the decoder program and
 * SiftFrame::Encode describe the same layout and must change together. SiftTree writes the files
 * first, then makes the managers that read them, then the decoder; it takes them down in reverse.
 * ShippedDecoder does the same decoding with the Ethernet_IP.stk stack. PipeMessage wraps a record
 * and its decode result in the reference-counted message that a pipeline node receives.
 */
#include "sieve_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "dissector/ctifile.h"
#include "dissector/multistkdec.h"
#include "testing/protocols/cti_builder.h"
#include "testing/protocols/din_assembler.h"

namespace sieve_fixture {

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Constants 0 to 3: 0, 1, 8 and the bits-left value, as every program has them.
constexpr const char* kProgram = R"(.const 0
.const 1
.const 8
.const 0
.ieids 16
LAYER_BEGIN
COMP_BEGIN 4
IE_BEGIN 5
READ_MSB 5 1 4
IE_BEGIN 6
READ_MSB 6 1 12
IE_BEGIN 7
READ_MSB 7 1 3
IE_BEGIN 8
READ_MSB 8 1 5
IE_BEGIN 9
READ_MSB 9 1 16
IE_BEGIN 10
READ_MSB 10 2 3
IE_BEGIN 11
READ_MSB 11 2 3
IE_BEGIN 12
READ_MSB 12 1 8
IE_BEGIN 13
READ_MSB 13 1 32
IE_BEGIN 14
READ_MSB 14 2 6
COMP_END_MSB 4
LAYER_END_MSB
END
)";

// The protocol's name is also the stem of the Sift.cti and Sift.din files written below and the
// name that SiftTree::Node looks up.
constexpr const char* kStack =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><protocol_stack>"
    "<protocol name=\"Sift\" pid=\"0\" protocol_type=\"din\"/></protocol_stack>";

// A void function of its own because ASSERT_TRUE returns from the function it stands in, which a
// constructor does not allow.
void WriteSift(const fs::path& protocolDir, const fs::path& stkDir) {
  CtiBuilder c;
  c.Organization("Halvorn").NodeCount(16);
  c.Constant(NumberConstant(0, "zero", 0))
      .Constant(NumberConstant(1, "one", 1))
      .Constant(NumberConstant(2, "eight", 8))
      .Constant(NumberConstant(3, "bits_left", 0));
  // The widths follow the program's reads: 4+12+3+5+16+24+24+8+32+48 = 176 bits, or 22 bytes.
  // Sift.absent comes on top, with no read in the program, so it has a node but no decoded value.
  c.Root(Compound(4, "Sift",
                  {Field(4, sift::kNib, "Sift.nib", 4), Field(7, sift::kTwelve, "Sift.twelve", 12),
                   Field(4, sift::kThree, "Sift.three", 3), Field(4, 8, "Sift.pad", 5),
                   Field(12, sift::kWord, "Sift.word", 16), Field(16, sift::kChars, "Sift.chars", 24),
                   Field(6, sift::kText, "Sift.text", 24), Field(4, sift::kNum, "Sift.num", 8),
                   Field(5, sift::kSigned, "Sift.signed", 32), Field(12, sift::kWide, "Sift.wide", 48),
                   Field(4, sift::kAbsent, "Sift.absent", 8)}));
  ASSERT_TRUE(c.Write(protocolDir / "Sift.cti"));
  ASSERT_TRUE(AssembleDin(kProgram).Write(protocolDir / "Sift.din"));
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // manager reads it.
  std::ofstream(stkDir / "Sift.stk", std::ios::binary) << kStack;
}

}  // namespace

Bytes SiftFrame::Encode() const {
  // The three-bit value goes to the top of its byte and leaves the five pad bits 0: a value of 5
  // gives A0.
  Bytes b{nibAndTwelve[0], nibAndTwelve[1], uint8_t(three << 5), word[0], word[1]};
  b.insert(b.end(), chars.begin(), chars.end());
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(num);
  // The high byte goes first, as the program reads: -2 gives FF FF FF FE.
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(signedWord >> shift));
  for (uint8_t v = 1; v <= 6; ++v) b.push_back(v);
  return b;
}

// Managers of the tree's own, separate from those ShippedDecoder gets through CreateInstance().
struct SiftTree::Dirs : CDirManager {
  explicit Dirs(const std::string& libraryPath) : CDirManager(libraryPath) {}
};
struct SiftTree::Protocols : CProtocolManager {
  using CProtocolManager::CProtocolManager;
};
struct SiftTree::Stacks : CStkManager {
  using CStkManager::CStkManager;
};

SiftTree::SiftTree() {
  for (const char* sub : {"bin", "stk", "protocol", "reasm", "conf"})
    fs::create_directories(m_dir.path() / sub);
  WriteSift(m_dir.path() / "protocol", m_dir.path() / "stk");
  // No library is written at this path; it tells the directory manager where the tree lies, with
  // stk and protocol beside bin.
  m_dirs = std::make_unique<Dirs>((m_dir.path() / "bin" / "libdissector.so").string());
  m_protocols = std::make_unique<Protocols>(m_dirs.get());
  m_stacks = std::make_unique<Stacks>(m_dirs.get(), m_protocols.get());
  CStk* stack = m_stacks->GetStkByName("Sift.stk", false);
  EXPECT_NE(stack, nullptr) << "the Sift stack does not load";
  // Without a stack no decoder is made, and Decode then returns null.
  if (stack == nullptr) return;
  m_session.stacks = {stack};
  m_decoder = CMultiStkDec::CreateInstance(&m_session, m_stacks.get());
}

// The decoder goes first because it was made on the stacks, and the stacks go before the protocols
// they were made on.
SiftTree::~SiftTree() {
  if (m_decoder) m_decoder->Delete();
  m_stacks.reset();
  m_protocols.reset();
}

// Null when the catalogue does not load. The node is the catalogue's, so do not keep it beyond the
// tree.
const _CtiNodeInfo* SiftTree::Node(int32_t ieId) {
  CCtiFile* catalogue = m_protocols->GetCtiFile("Sift");
  return catalogue ? catalogue->FindNodeByID(uint32_t(ieId)) : nullptr;
}

CDecRes* SiftTree::Decode(_SFrame* frame) {
  CDecRes* res = nullptr;
  if (m_decoder) m_decoder->Decode(frame, res, nullptr);
  return res;
}

// A missing stack raises no test failure here, unlike in SiftTree; the decoder is not made and
// Decode returns null, which the caller has to check.
ShippedDecoder::ShippedDecoder() {
  CStk* stack = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
  if (stack == nullptr) return;
  m_session.stacks = {stack, stack};
  m_decoder = CMultiStkDec::CreateInstance(&m_session);
}

ShippedDecoder::~ShippedDecoder() {
  if (m_decoder) m_decoder->Delete();
}

CDecRes* ShippedDecoder::Decode(_SFrame* frame) {
  CDecRes* res = nullptr;
  if (m_decoder) m_decoder->Decode(frame, res, nullptr);
  return res;
}

// For live and injected kinds the frame pointer leads to an inner message holding a copy of the
// record. For other kinds it points straight into m_record, so this object must outlive the use of
// the message.
PipeMessage::PipeMessage(const Bytes& record, CDecRes* result, uint32_t kind)
    : m_record(record), m_kind(kind) {
  void* frame = m_record.data();
  if (kind == PIPELINE_MSG_LIVE || kind == PIPELINE_MSG_INJECTED) {
    m_inner = CMsgMgr::instance()->AllocMsg(int(m_record.size()));
    std::copy(m_record.begin(), m_record.end(), m_inner->DataPtr());
    frame = m_inner;
  }
  m_wrapper = CMsgMgr::instance()->AllocMsg(int(sizeof(_SPipeLineMsg)));
  *reinterpret_cast<_SPipeLineMsg*>(m_wrapper->DataPtr()) = {kind, frame, result, 0};
}

// Gives back the references taken on allocation; those added by Send are the receiver's to
// release.
PipeMessage::~PipeMessage() {
  m_wrapper->release();
  if (m_inner) m_inner->release();
}

// Each call adds a reference for the receiver, so one object can be sent several times.
CJEXMessage* PipeMessage::Send() {
  m_wrapper->addRef();
  // The wrapper of an injected datagram owns a reference of the inner message.
  if (m_kind == PIPELINE_MSG_INJECTED) m_inner->addRef();
  return m_wrapper;
}

}  // namespace sieve_fixture
