#include "ip_reassemble.h"

#include <cstring>
#include <map>
#include <string>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/session.h"
#include "dissector/decctxt.h"
#include "dissector/decres.h"
#include "dissector/stk.h"

/// Builds the frame of a completed datagram and injects it through the chain head.
class CIPReassemble::Injector final : public DatagramSink {
 public:
  Injector(const CDecCtxt& ctxt, IDataProcessorNode* head) : m_ctxt(ctxt), m_head(head) {}

  void Deliver(const FragmentSet& datagram) override {
    // The allocator is the session's at this decode, never one kept from an earlier pipeline.
    CMsgMgrInterface* allocator = m_ctxt.session ? m_ctxt.session->GetMsgMgr() : nullptr;
    if (allocator == nullptr) return;
    const size_t length = datagram.Length();
    CJEXMessage* frameMsg = allocator->AllocMsg(int(sizeof(_SFrame) + length));
    if (frameMsg == nullptr) return;
    auto* frame = reinterpret_cast<_SFrame*>(frameMsg->DataPtr());
    std::memcpy(frame, m_ctxt.frame, sizeof(_SFrame));
    // The number is provisional: the node that writes the trace numbers every frame.
    frame->frameNo += 1;
    frame->length = _SFrame::LengthFor(uint32_t(length));
    frame->dataLength = uint32_t(length);
    frame->firstProtocolId = uint16_t(m_ctxt.parentProtocolId);
    datagram.WriteTo({frame->Data(), length});

    CJEXMessage* wrapper = allocator->AllocMsg(int(sizeof(_SPipeLineMsg)));
    if (wrapper == nullptr) {
      frameMsg->release();
      return;
    }
    *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_INJECTED, frameMsg, nullptr, 0};
    m_head->Reserved11(wrapper);
  }

 private:
  const CDecCtxt& m_ctxt;
  IDataProcessorNode* m_head;
};

CIPReassemble::~CIPReassemble() {
  if (m_registered) m_registered->Reserved14(this);
}

int CIPReassemble::GetId(uint64_t*, uint32_t*) { return 0; }

int CIPReassemble::QueryInterface(uint64_t, void** out, uint8_t* flag) {
  if (out) *out = nullptr;
  if (flag) *flag = 0;
  return -1;
}

void CIPReassemble::Release() { delete this; }

int CIPReassemble::Init(CStk* stack, CProtocol*) {
  m_ready = false;
  if (stack == nullptr) return -1;
  try {
    std::array<_DecAppCfgIeInfo, kIeCount> ies{};
    std::map<std::string, _DecAppCfgIeInfo*> byName;
    for (int i = 0; i < kIeCount; ++i) {
      std::strncpy(ies[i].uniqueIeName, kIeNames[i], sizeof ies[i].uniqueIeName - 1);
      byName[kIeNames[i]] = &ies[i];
    }
    if (stack->ParseDecAppIeCfgFile("defrag.conf", byName) != 0) return -1;
    m_ies = ies;
  } catch (...) {
    return -1;
  }
  m_ready = true;
  return 0;
}

bool CIPReassemble::Number(const CDecCtxt& ctxt, IeIndex ie, uint32_t& out) const {
  _SIE_Value* value = nullptr;
  if (ctxt.decRes->GetIeValue(m_ies[ie].protocolId, m_ies[ie].ieId, value) != 0 || value == nullptr ||
      value->kind != IE_KIND_NUMBER || (value->flags & IE_FLAG_CUT_SHORT) != 0)
    return false;
  out = value->value;
  return true;
}

bool CIPReassemble::ReadFragment(const CDecCtxt& ctxt, Fragment& out) const {
  uint32_t offset, more, identifier, source, destination, protocol, totalLength, headerWords;
  if (!Number(ctxt, kFragmentOffset, offset) || !Number(ctxt, kMoreFragments, more) ||
      !Number(ctxt, kIdentifier, identifier) || !Number(ctxt, kSource, source) ||
      !Number(ctxt, kDestination, destination) || !Number(ctxt, kProtocol, protocol) ||
      !Number(ctxt, kTotalLength, totalLength) || !Number(ctxt, kHeaderLength, headerWords))
    return false;
  _SIE_Value* packet = nullptr;
  if (ctxt.decRes->GetIeValue(m_ies[kPacket].protocolId, m_ies[kPacket].ieId, packet) != 0 ||
      packet == nullptr || packet->begin_bit % 8 != 0)
    return false;

  // The header and the data the total length gives must lie inside the frame's bytes.
  const uint64_t start = packet->begin_bit / 8;
  const uint64_t headerBytes = uint64_t{headerWords} * 4;
  if (totalLength < headerBytes || start + totalLength > ctxt.frameLength) return false;
  out.id = {source, destination, uint16_t(protocol), uint16_t(identifier)};
  out.offset = offset * 8;
  out.more = more != 0;
  out.header = {ctxt.frameBytes + start, size_t(headerBytes)};
  out.payload = {ctxt.frameBytes + start + headerBytes, size_t(totalLength - headerBytes)};
  return true;
}

int CIPReassemble::Decode(CDecCtxt* ctxt) {
  // Decoders outside a pipeline (the views') never reassemble.
  if (ctxt == nullptr || ctxt->node == nullptr) return 0;
  // The head is the calling node's at this decode, never one kept from an earlier pipeline.
  IDataProcessorNode* head = ctxt->node;
  while (IDataProcessorNode* prev = head->GetPrev()) head = prev;
  if (head != m_registered) {
    head->Reserved13(this);
    m_registered = head;
  }

  Fragment fragment;
  if (!m_ready || ctxt->decRes == nullptr || ctxt->frame == nullptr || ctxt->frameBytes == nullptr ||
      !ReadFragment(*ctxt, fragment))
    return 0;
  const _STimeVal time{int32_t(ctxt->frame->seconds), int32_t(ctxt->frame->microseconds)};
  Injector injector(*ctxt, head);
  try {
    m_table.Add(fragment, time, injector);
  } catch (...) {
    // Nothing may leave a module; the table has dropped what it could not keep.
  }
  return 0;
}

int CIPReassemble::tickCallback(const _STimeVal& now) {
  m_table.Expire(now);
  return 0;
}
