/*
 * Builds and tears down a view builder, and links its two decoders, its two arenas and the
 * formatting of IE values. One decoder is made at creation; the tree decoder, which owns the
 * selected frame's result, is made on first request. The selected frame's copy and the tree share
 * one arena, so resetting that arena also drops the current result. Value formatting reads a
 * decode result together with the bytes of the frame it came from, so the two must belong to the
 * same frame.
 */
#include "presenter/decviewbuilder.h"

#include <new>

#include "Nucleus/frame.h"
#include "Nucleus/session.h"
#include "builder_state.h"
#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "dissector/multistkdec.h"
#include "dissector/stkmanager.h"
#include "text_out.h"

namespace presenter_detail {

FrameBytes BytesOf(const _SFrame* frame) {
  if (frame == nullptr) return {};
  return FrameBytes{frame->Data(), frame->dataLength};
}

// The base is the byte where the protocol's first header record begins: a begin bit of 336 gives
// byte 42.
PointerBase PointerBaseOf(CDecRes* res, unsigned long protocolId) {
  _SProtocol_Hdr* hdr = nullptr;
  if (res == nullptr || res->GetProtocolHdr(protocolId, hdr) != 0 || hdr == nullptr || hdr->first == nullptr)
    return {};
  return PointerBase{true, hdr->first->begin_bit / 8};
}

int FormatFirstIeValue(CDecRes* res, FrameBytes frame, unsigned long protocolId, unsigned long ieId,
                       char* out, int size) {
  // Made before any check so that out is already empty on every -1 return.
  TextOut text(out, size);
  // unsigned long may have 64 bits. Without the range test an id such as 0x100000005 would be cut
  // to 5 by the casts below and find the wrong protocol or node.
  if (res == nullptr || res->GetStk() == nullptr || protocolId > 0xFFFFFFFFul || ieId > 0xFFFFFFFFul)
    return -1;
  _SIE_Value* value = nullptr;
  if (res->GetIeValue(protocolId, ieId, value) != 0 || value == nullptr) return -1;
  CProtocol* protocol = res->GetStk()->FindProtocolById(uint32_t(protocolId));
  CCtiFile* cti = protocol != nullptr ? protocol->GetCtiFile() : nullptr;
  const _CtiNodeInfo* node = cti != nullptr ? cti->FindNodeByID(uint32_t(ieId)) : nullptr;
  if (node == nullptr) return -1;
  FormatIeValue(*node, *value, out, size, frame, PointerBaseOf(res, protocolId));
  return 0;
}

}  // namespace presenter_detail

using namespace presenter_detail;

namespace {

// The documented sizes count records of 4-byte pointers; tree nodes are sized by sizeof here,
// and texts, cell arrays and column arrays hold pointers, so their bytes are doubled.
constexpr uint64_t kPointerScale = 2;
// Room kept for the copy of the selected frame: the header and the largest snapshot libpcap
// takes. The arena grows for a larger frame.
constexpr uint64_t kFrameRoom = sizeof(_SFrame) + 262144;

}  // namespace

CDecViewBuilder* CDecViewBuilder::CreateInstance(SessionInterface* session, CTrcFileReaderInterface* source,
                                                 unsigned long treeNodes, unsigned long treeTextBytes,
                                                 unsigned long rowBytes) {
  return CreateInstance(session, source, treeNodes, treeTextBytes, rowBytes, CStkManager::CreateInstance());
}

// Returns a complete builder or NULL. The state must exist before InitArenas uses it, and a
// failure at either later step goes through DeleteInstance, whose destructor skips decoders that
// are still null.
CDecViewBuilder* CDecViewBuilder::CreateInstance(SessionInterface* session, CTrcFileReaderInterface* source,
                                                 unsigned long treeNodes, unsigned long treeTextBytes,
                                                 unsigned long rowBytes, CStkManager* stacks) {
  if (session == nullptr) return nullptr;
  auto* builder = new (std::nothrow) CDecViewBuilder(session, source, stacks);
  if (builder == nullptr) return nullptr;
  builder->m_state.reset(new (std::nothrow) BuilderState());
  if (!builder->m_state || !builder->InitArenas(treeNodes, treeTextBytes, rowBytes)) {
    builder->DeleteInstance();
    return nullptr;
  }
  builder->m_pDecoder = CMultiStkDec::CreateInstance(session, stacks);
  if (builder->m_pDecoder == nullptr) {
    builder->DeleteInstance();
    return nullptr;
  }
  builder->AddDefaultColumns();
  return builder;
}

CDecViewBuilder::CDecViewBuilder(SessionInterface* session, CTrcFileReaderInterface* source,
                                 CStkManager* stacks)
    : m_pSource(source), m_pSession(session), m_pStkManager(stacks) {}

// Session, source and stack manager are not freed here. The decoders go in the body, while m_state
// and its arenas still exist, since members are destroyed only afterwards.
CDecViewBuilder::~CDecViewBuilder() {
  for (_SMoColumn* c : m_moColumns) delete c;
  for (_SMtColumn* c : m_mtColumns) delete c;
  for (CMOColorCfg* r : m_colorRules) delete r;
  if (m_pTreeDecoder != nullptr) m_pTreeDecoder->Delete();
  if (m_pDecoder != nullptr) m_pDecoder->Delete();
}

// The object must come from new, as CreateInstance makes it, and must not be used after this call.
void CDecViewBuilder::DeleteInstance() { delete this; }

bool CDecViewBuilder::InitArenas(unsigned long treeNodes, unsigned long treeTextBytes,
                                 unsigned long rowBytes) {
  // Widened to 64 bits before multiplying, so large counts do not wrap where unsigned long has 32
  // bits. The frame room is left out of treeBytes and added only to the reservation; 1000 text
  // bytes count as 2000.
  m_state->treeBytes = uint64_t(treeNodes) * sizeof(_SMtNodeInfo) + uint64_t(treeTextBytes) * kPointerScale;
  return m_state->tree.Reserve(m_state->treeBytes + kFrameRoom) &&
         m_state->rows.Reserve(uint64_t(rowBytes) * kPointerScale);
}

// May return NULL when creation fails; the next call then tries again.
CMultiStkDec* CDecViewBuilder::TreeDecoder() {
  if (m_pTreeDecoder == nullptr) m_pTreeDecoder = CMultiStkDec::CreateInstance(m_pSession, m_pStkManager);
  return m_pTreeDecoder;
}

// The frame must not be null. Valid stack indices end below the session's stack count, so with two
// stacks index 2 gives -1 with res null and the decoder is not asked.
int CDecViewBuilder::DecodeFrame(CMultiStkDec& decoder, _SFrame* frame, CDecRes*& res) {
  // A decoder asked for a stack it does not hold builds all its stacks again, in case the session
  // has added some; a frame naming a stack the session does not have would make it do that for
  // every row.
  std::vector<CStk*>* stacks = nullptr;
  res = nullptr;
  if (m_pSession->GetStkList(stacks) != 0 || stacks == nullptr || frame->stackIndex >= stacks->size())
    return -1;
  return decoder.Decode(frame, res, nullptr);
}

int CDecViewBuilder::ReloadProtocolStk(unsigned stackIndex, const char* stackName) {
  // The selected frame's result belongs to the tree decoder and may be replaced with its stack.
  m_pCurrentDecRes = nullptr;
  int result = m_pDecoder->ReloadStk(stackIndex, stackName);
  // The tree decoder is reloaded even when the first reload failed, so that both get the chance to
  // take the new stack. One not created yet is skipped, and a failure here turns the result into
  // -1.
  if (m_pTreeDecoder != nullptr && m_pTreeDecoder->ReloadStk(stackIndex, stackName) != 0) result = -1;
  return result;
}

CMultiStkDec* CDecViewBuilder::GetMultiStkDecRef() { return m_pDecoder; }

CDecRes* CDecViewBuilder::GetCurrentDecRes() { return m_pCurrentDecRes; }

// The first argument is ignored. With no current result, out becomes empty and the call returns
// -1.
int CDecViewBuilder::GetIeValueStrInCurrentSelMsg(unsigned long, unsigned long protocolId, unsigned long ieId,
                                                  char* out, int size) {
  return FormatFirstIeValue(m_pCurrentDecRes, BytesOf(m_state->treeFrame), protocolId, ieId, out, size);
}

void CDecViewBuilder::FormatMtMoColumnIeValue(const _CtiNodeInfo* node, const _SIE_Value* value, char* out,
                                              int size, const unsigned char* frame, unsigned protocolId,
                                              CDecRes* decRes, uint32_t frameLength) {
  // A null value leaves out untouched, whereas a null node empties it.
  if (value == nullptr) return;
  if (node == nullptr) {
    TextOut(out, size);
    return;
  }
  FrameBytes bytes{frame, frameLength};
  // Without a given length, the real one is taken if frame is the result's own data. Otherwise the
  // bytes are assumed to reach just to the value's last bit: end bit 47 gives 47 / 8 + 1 = 6
  // bytes, and an end before the begin gives 0.
  if (frameLength == kFrameLengthNotGiven) {
    const _SFrame* own = decRes != nullptr ? decRes->GetSFrame() : nullptr;
    if (own != nullptr && frame != nullptr && own->Data() == frame)
      bytes.length = own->dataLength;
    else
      bytes.length = value->end_bit >= value->begin_bit ? value->end_bit / 8 + 1 : 0;
  }
  FormatIeValue(*node, *value, out, size, bytes, PointerBaseOf(decRes, protocolId));
}

// Reads the bits from the selected frame's copy, so the value must come from that frame's decode.
// A null value gives an empty text.
void CDecViewBuilder::FormatBinForIeValue(const _SIE_Value* value, char* out, int size) {
  TextOut text(out, size);
  if (value == nullptr) return;
  FormatBinValue(*value, BytesOf(m_state->treeFrame), out, size);
}

// Writes exactly four characters, highest bit first, without a terminating NUL: 'A' is 10 and
// gives 1010. Any other character than a hex digit leaves out unchanged.
void CDecViewBuilder::ConvertHexToBinChars(char hex, char* out) {
  int v;
  if (hex >= '0' && hex <= '9')
    v = hex - '0';
  else if (hex >= 'a' && hex <= 'f')
    v = hex - 'a' + 10;
  else if (hex >= 'A' && hex <= 'F')
    v = hex - 'A' + 10;
  else
    return;
  if (out == nullptr) return;
  for (int i = 0; i < 4; ++i) out[i] = (v >> (3 - i)) & 1 ? '1' : '0';
}

void* CDecViewBuilder::AllocMemMo(unsigned long n) { return m_state->rows.Alloc(n); }

void* CDecViewBuilder::AllocMemMt(unsigned long n) { return m_state->tree.Alloc(n); }

// Everything obtained from AllocMemMo becomes invalid here.
void CDecViewBuilder::ResetMemMo() { m_state->rows.Reset(); }

void CDecViewBuilder::ResetMemMt() {
  // The selected frame's copy lives in the tree arena, and its decode result points into it.
  m_state->tree.Reset();
  m_state->treeFrame = nullptr;
  m_pCurrentDecRes = nullptr;
}
