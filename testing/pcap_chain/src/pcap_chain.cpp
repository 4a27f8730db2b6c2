/*
 * Drives frames through a linked chain of nodes on the caller's thread, with time ticks made from
 * the frames' own timestamps. Run opens the capture and calls Begin, Feed for each frame and End.
 * Feed wraps the frame record in a message and gives it to the head; DecoderNode writes the decode
 * result into that message and EndNode reads it back for onDelivery. Both share the chain's state
 * by pointer or reference, so they must not outlive it.
 */
#include "testing/pcap_chain/pcap_chain.h"

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "dissector/multistkdec.h"
#include "dissector/stkmanager.h"
#include "testing/frame_record.h"
#include "testing/xml_startup.h"

namespace testing_support {

/// Decodes every frame it is handed and stores the result in the message.
class PcapChain::DecoderNode final : public CPipeLineNodeBase {
 public:
  DecoderNode(CMultiStkDec* decoder, bool namesItself) : m_decoder(decoder), m_namesItself(namesItself) {}
  int ProcessMessage(CJEXMessage* msg) override {
    auto* pipe = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
    // A message without a frame record goes on undecoded.
    if (_SFrame* frame = PipeLineMsgFrame(pipe)) {
      CDecRes* result = nullptr;
      m_decoder->Decode(frame, result, m_namesItself ? this : nullptr);
      pipe->decodeRes = result;
    }
    return PassOn(msg);
  }

 private:
  CMultiStkDec* m_decoder;
  bool m_namesItself;
};

/// Reports what reaches it and ends it.
class PcapChain::EndNode final : public CPipeLineNodeBase {
 public:
  explicit EndNode(PcapChain& chain) : m_chain(chain) {}
  int ProcessMessage(CJEXMessage* msg) override {
    auto* pipe = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
    const _SFrame* frame = PipeLineMsgFrame(pipe);
    // Feed has advanced m_frames by now, so the frame in progress is m_frames - 1: while frame 0
    // passes, the counter is 1. An injected datagram gets the index of the capture frame that
    // brought it out.
    if (m_chain.onDelivery && frame != nullptr)
      m_chain.onDelivery({m_chain.m_frames - 1, pipe->kind, frame, pipe->decodeRes});
    ReleasePipeLineMsg(msg);
    return 0;
  }
  int OnTimeTick(const _STimeVal* now) override {
    if (m_chain.onTick && now != nullptr) m_chain.onTick(*now);
    return 0;
  }

 private:
  PcapChain& m_chain;
};

PcapChain::PcapChain() : PcapChain(Options{}) {}

PcapChain::PcapChain(Options options) {
  StartXml();
  m_session.msgMgr = CMsgMgr::instance();
  CStk* stack = CStkManager::CreateInstance()->GetStkByName(options.stack.c_str(), false);
  if (stack == nullptr) {
    m_error = "the stack " + options.stack + " does not load from the installation tree";
    return;
  }
  m_session.stacks = {stack};
  m_decoder = CMultiStkDec::CreateInstance(&m_session);
  if (m_decoder == nullptr || m_decoder->GetStk(0) == nullptr) {
    m_error = "no decoder for the stack " + options.stack;
    if (m_decoder) m_decoder->Delete();
    // Ok tests this pointer, and the destructor would otherwise delete the decoder a second time.
    m_decoder = nullptr;
    return;
  }
  m_decoderNode = std::make_unique<DecoderNode>(m_decoder, options.reassembly);
  m_end = std::make_unique<EndNode>(*this);
}

PcapChain::~PcapChain() {
  if (m_decoder) m_decoder->Delete();
}

CStk* PcapChain::Stack() const { return m_decoder ? m_decoder->GetStk(0) : nullptr; }

std::vector<IDataProcessorNode*> PcapChain::Nodes() {
  std::vector<IDataProcessorNode*> nodes{&m_head, m_decoderNode.get()};
  nodes.insert(nodes.end(), m_appended.begin(), m_appended.end());
  nodes.push_back(m_end.get());
  return nodes;
}

void PcapChain::Begin() {
  const std::vector<IDataProcessorNode*> nodes = Nodes();
  // Every link is set before the first node starts.
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i]->SetPrev(i == 0 ? nullptr : nodes[i - 1]);
    nodes[i]->SetNext(i + 1 == nodes.size() ? nullptr : nodes[i + 1]);
  }
  for (IDataProcessorNode* node : nodes) node->Start();
  m_frames = m_ticks = 0;
  m_ticked = false;
}

void PcapChain::End() {
  for (IDataProcessorNode* node : Nodes()) node->Stop();
}

void PcapChain::Tick(const _STimeVal& now) {
  // Counted first, so that an onTick callback that reads Ticks sees this tick included.
  ++m_ticks;
  for (IDataProcessorNode* node : Nodes()) node->OnTimeTick(&now);
}

void PcapChain::Feed(std::span<const uint8_t> bytes, uint32_t seconds, uint32_t microseconds) {
  FrameFields fields;
  fields.seconds = seconds;
  fields.microseconds = microseconds;
  // The message only points to the record, so it lives in a member. The next call replaces it,
  // which ends the life of frame pointers a callback kept.
  m_buffer = FrameRecord(bytes, fields);
  Feed(reinterpret_cast<_SFrame*>(m_buffer.data()));
}

void PcapChain::Feed(_SFrame* frame) {
  if (!Ok()) return;
  const _STimeVal now{int32_t(frame->seconds), int32_t(frame->microseconds)};
  if (!m_ticked) {
    m_ticked = true;
    m_lastTick = now;
  } else {
    // An earlier time counts as elapsed too: the difference is taken unsigned.
    const int64_t elapsed =
        (int64_t{now.tv_sec} - m_lastTick.tv_sec) * 1000000 + (int64_t{now.tv_usec} - m_lastTick.tv_usec);
    // With the last tick at 10.5 s, a frame at 11.4 s gives 900000 and no tick, one at 11.6 s
    // gives 1100000 and a tick. Going from 100 s back to 50 s gives -50000000, which is huge as an
    // unsigned value and ticks too.
    if (uint64_t(elapsed) >= 1000000) {
      // The reference jumps to this frame's time instead of advancing by one second, so a gap of
      // hours makes a single tick.
      m_lastTick = now;
      Tick(now);
    }
  }

  frame->frameNo = m_frames++;
  CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(int(sizeof(_SPipeLineMsg)));
  if (wrapper == nullptr) return;
  *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_TRACE, frame, nullptr, 0};
  m_head.ProcessMessage(wrapper);
}

PcapChain::RunResult PcapChain::Run(const std::filesystem::path& capture) {
  RunResult result;
  CaptureReader reader(capture);
  if (!Ok())
    result.error = m_error;
  else if (!reader.IsOpen())
    result.error = capture.string() + ": " + reader.Error();
  else if (!reader.IsEthernet())
    result.error = capture.string() + ": link type " + std::to_string(reader.LinkType()) + " is not Ethernet";
  // Begin must not run after a failed constructor, because the decoder and end nodes do not exist
  // then.
  if (!result.error.empty()) return result;
  Begin();
  while (_SFrame* frame = reader.Next()) Feed(frame);
  End();
  // A read error ends the loop just as the end of the file does, so it is looked for afterwards.
  // The counts still tell how far the run came.
  if (!reader.Error().empty()) result.error = capture.string() + ": " + reader.Error();
  result.ok = result.error.empty();
  result.frames = m_frames;
  result.ticks = m_ticks;
  return result;
}

}  // namespace testing_support
