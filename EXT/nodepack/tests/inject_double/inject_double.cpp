// A reassembly module for the tests that completes a datagram with every frame routed to it: the
// frame's IPv4 packet (after a 14-byte Ethernet header) with its fragment fields cleared, framed
// like the routed frame, numbered next and decoded from the protocol that routed it. It registers
// with the head of the calling node's chain and injects there, as a reassembly module does.
#include "inject_double.h"

#include <cstring>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/session.h"
#include "dissector/decctxt.h"
#include "dissector/reassemble.h"
#include "platform/export.h"

namespace {

constexpr uint32_t kEthernetHeader = 14;
constexpr uint32_t kIpHeader = 20;

InjectDoubleStats g_stats;

class InjectDouble final : public IDecReassemble {
 public:
  int GetId(uint64_t*, uint32_t*) override { return 0; }
  int QueryInterface(uint64_t, void** out, uint8_t* flag) override {
    if (out) *out = nullptr;
    if (flag) *flag = 0;
    return -1;
  }
  void Release() override { delete this; }
  int Init(CStk*, CProtocol*) override { return 0; }
  int Decode(CDecCtxt* ctxt) override {
    if (!ctxt || !ctxt->node || !ctxt->frame || ctxt->frameLength < kEthernetHeader + kIpHeader) return 0;
    g_stats.inDecode = true;
    IDataProcessorNode* head = ctxt->node;
    while (IDataProcessorNode* prev = head->GetPrev()) head = prev;
    if (head != m_head) {
      head->Reserved13(this);
      m_head = head;
      ++g_stats.registrations;
    }
    Inject(*ctxt);
    g_stats.inDecode = false;
    return 0;
  }
  uint64_t GetReservedValue() override { return 0; }
  const char* GetReassembleName() override { return "Injecting test reassembly"; }
  const char* GetReassembleShortName() override { return "inject"; }
  int tickCallback(const _STimeVal& now) override {
    ++g_stats.ticks;
    g_stats.lastTick = now.tv_sec;
    return 0;
  }

 private:
  void Inject(const CDecCtxt& ctxt) {
    CMsgMgrInterface* allocator = ctxt.session ? ctxt.session->GetMsgMgr() : nullptr;
    if (!allocator) return;
    const uint32_t length = ctxt.frameLength - kEthernetHeader;
    CJEXMessage* frameMsg = allocator->AllocMsg(int(sizeof(_SFrame) + length));
    CJEXMessage* wrapper = allocator->AllocMsg(int(sizeof(_SPipeLineMsg)));
    if (!frameMsg || !wrapper) {
      if (frameMsg) frameMsg->release();
      if (wrapper) wrapper->release();
      return;
    }
    auto* frame = reinterpret_cast<_SFrame*>(frameMsg->DataPtr());
    std::memcpy(frame, ctxt.frame, sizeof(_SFrame));
    frame->frameNo += 1;
    frame->length = _SFrame::LengthFor(length);
    frame->dataLength = length;
    frame->firstProtocolId = uint16_t(ctxt.parentProtocolId);
    std::memcpy(frame->Data(), ctxt.frameBytes + kEthernetHeader, length);
    frame->Data()[6] = 0;  // flags and fragment offset: a whole datagram
    frame->Data()[7] = 0;
    *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_INJECTED, frameMsg, nullptr, 0};
    ++g_stats.injected;
    m_head->Reserved11(wrapper);
  }

  IDataProcessorNode* m_head = nullptr;
};

}  // namespace

extern "C" TALVEX_EXPORT InjectDoubleStats* InjectDoubleStatsOf() { return &g_stats; }
extern "C" TALVEX_EXPORT IDecReassemble* CreateInstance() { return new InjectDouble(); }
