#pragma once

// The module's own object fed from a test chain: frames are decoded with the installed stack by a
// chain whose decoder names no node (so the installed module stays out), and a node behind the
// decoder hands every frame that the stack routes to the reassembly protocol to the object under
// test, naming itself as the calling node. Datagrams the object injects reach the chain's head,
// come down the chain after the current frame and are collected here.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinenode.h"
#include "dissector/decctxt.h"
#include "dissector/decres.h"
#include "dissector/protocol.h"
#include "ip_reassemble.h"
#include "testing/delete_with.h"
#include "testing/pcap_chain/pcap_chain.h"

namespace defrag_test {

/// A datagram as it reached the end of the chain.
struct Injected {
  uint64_t after;              ///< index of the capture frame whose handling brought it
  _SFrame header;              ///< its frame header
  std::vector<uint8_t> bytes;  ///< its bytes
  bool decodedUdp;             ///< its decode reached UDP
  bool decodedIcmp;            ///< its decode reached ICMP
};

/// Protocol ids of the shipped stack.
constexpr uint32_t kIp = 1, kUdp = 3, kIcmp = 5;

/// Hands routed frames to a module object, as the engine does for a reassembly protocol.
class ModuleCaller final : public CPipeLineNodeBase {
 public:
  ModuleCaller(IDecReassemble* module, SessionInterface* session) : m_module(module), m_session(session) {}
  /// Whether the decode names a calling node (a pipeline) or none (a view's decoder).
  bool namesNode = true;
  /// Frames handed to the module so far.
  int routed = 0;

  int ProcessMessage(CJEXMessage* msg) override {
    auto* pipe = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
    _SFrame* frame = PipeLineMsgFrame(pipe);
    CDecRes* res = pipe->decodeRes;
    CProtocol* last = res ? res->GetLastProtocol() : nullptr;
    if (frame && last && last->GetProtocolType() == PROTOCOL_TYPE_REASM && last->GetParentProtocol()) {
      CDecCtxt ctxt;
      ctxt.stk = res->GetStk();
      ctxt.frameBytes = frame->Data();
      ctxt.frameLength = frame->dataLength;
      ctxt.decRes = res;
      ctxt.node = namesNode ? this : nullptr;
      ctxt.session = m_session;
      ctxt.parentProtocolId = last->GetParentProtocol()->GetProtocolId();
      ctxt.frame = frame;
      ++routed;
      m_module->Decode(&ctxt);
    }
    return PassOn(msg);
  }

 private:
  IDecReassemble* m_module;
  SessionInterface* m_session;
};

/// A chain with a module object of its own behind the decoder.
class ModuleRun {
 public:
  ModuleRun() : m_module(new CIPReassemble()), m_caller(m_module.get(), &chain.Session()) {
    EXPECT_TRUE(chain.Ok()) << chain.Error();
    EXPECT_EQ(m_module->Init(chain.Stack(), nullptr), 0);
    chain.Append(&m_caller);
    chain.onDelivery = [this](const testing_support::ChainDelivery& d) {
      if (d.kind != PIPELINE_MSG_INJECTED) return;
      const uint8_t* data = reinterpret_cast<const uint8_t*>(d.frame) + sizeof(_SFrame);
      m_injected.push_back({d.captureIndex,
                            *d.frame,
                            {data, data + d.frame->dataLength},
                            d.result && d.result->IsProtocolPresent(kUdp),
                            d.result && d.result->IsProtocolPresent(kIcmp)});
    };
    chain.Begin();
  }
  ~ModuleRun() { chain.End(); }
  ModuleRun(const ModuleRun&) = delete;
  ModuleRun& operator=(const ModuleRun&) = delete;

  /// Hands a frame on at that time; the chain ticks first when the time makes a tick due.
  void Feed(const std::vector<uint8_t>& frame, uint32_t seconds = 1000, uint32_t microseconds = 0) {
    chain.Feed(frame, seconds, microseconds);
  }
  CIPReassemble& module() { return *m_module; }
  ModuleCaller& caller() { return m_caller; }
  const std::vector<Injected>& injected() const { return m_injected; }

  testing_support::PcapChain chain;

 private:
  testing_support::Owned<CIPReassemble> m_module;  // released before the chain it registered with
  ModuleCaller m_caller;
  std::vector<Injected> m_injected;
};

}  // namespace defrag_test
