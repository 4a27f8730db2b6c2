#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Nucleus/pipeline.h"
#include "calls/call.h"
#include "dissector/ctifile.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "node/callprocessornode.h"
#include "store/callio.h"
#include "store_fixture.h"
#include "testing/install_dirs.h"
#include "testing/pcap_chain/pcap_chain.h"
#include "testing/protocols/default_stack.h"
#include "testing/temp_dir.h"

extern "C" IDataProcessorNode* CreateInstance_161475A9E7E64C11();

namespace engine_fixture {

/// The toy protocol of the rules: UDP of the installed stack, whose source port is the message
/// type, destination port the call's key and length a number to report.
constexpr uint32_t kUdp = testing_support::default_stack::kUdp;

/// A session that gives the engine its store and the chain's stack.
struct RuleSession : store_fixture::Session {
  using Session::Session;
  ICallIO* GetCallIO() override { return store; }
  ICallIO* store = nullptr;
};

/// What the node after the call node saw: per message its kind and the handed-over call's id.
class RecordingNode : public CPipeLineNodeBase {
 public:
  int ProcessMessage(CJEXMessage* msg) override {
    auto* pipe = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
    auto* io = reinterpret_cast<ICallIO*>(pipe->fourth);
    ICall* call = io ? io->GetHandedOverCall(instance) : nullptr;
    seen.push_back({pipe->kind, call ? int64_t(call->GetCallId()) : -1});
    if (pipe->kind != PIPELINE_MSG_UNOWNED) ++framesSeen;
    return PassOn(msg);
  }
  struct Seen {
    uint32_t kind;
    int64_t callId;
    bool operator==(const Seen&) const = default;
  };
  std::string instance;
  std::vector<Seen> seen;
  int framesSeen = 0;
};

/// A call-trace run over frames of the installed stack: rules in a tree of their own, a store
/// in a session folder, the call node (by its factory) in a decoding chain.
class CtRun {
 public:
  explicit CtRun(std::string instance = "toy") : name(std::move(instance)) {
    setenv("TALVEX_STATE_DIR", (dir.path() / "state").c_str(), 1);
    std::filesystem::create_directories(dir.path() / "conf" / "CallTrace");
    session.sessionDir = (dir.path() / "session").string();
    std::filesystem::create_directories(session.sessionDir);
    session.stacks = chain.Session().stacks;
    store = store_fixture::MakeStore(&session);
    session.store = store.get();
    store->Start();
    node = CreateInstance_161475A9E7E64C11();
    node->Init(&session, nullptr);
    void* second = nullptr;
    uint8_t flag = 1;
    node->QueryInterface(component_id::CALL_NODE, &second, &flag);
    calls = static_cast<ICallProcessorNode*>(second);
    callNode = static_cast<CCallProcessorNode*>(calls);
    calls->SetCallIO(store.get());
    callNode->SetRuleDirs(&dirs);
    recorder.instance = name;
  }
  ~CtRun() {
    if (node) node->Release();
    store.reset();
  }

  /// The IE id of a UDP IE by its unique name.
  uint32_t Ie(const char* uniqueName) {
    return chain.Stack()->GetProtocolById(kUdp)->GetCtiFile()->GetIeIdByIdentifier(uniqueName);
  }
  std::string RulePath(const std::string& instance) const {
    return (dir.path() / "conf" / "CallTrace" / (instance + ".xml")).string();
  }
  void WriteRules(const std::string& xml, const std::string& instance = {}) {
    std::ofstream(RulePath(instance.empty() ? name : instance)) << xml;
  }
  /// Loads the instance and puts its engine to work; false when it does not load.
  bool Load() {
    ICCE* engine = calls->LoadCallTraceInstance(name);
    if (engine == nullptr) return false;
    calls->AddChildNode(engine);
    chain.Append(node);
    if (withRecorder) chain.Append(&recorder);
    chain.Begin();
    return true;
  }
  /// One UDP frame: source port = message type, destination port = key, payload bytes.
  void Frame(uint16_t type, uint16_t key, uint32_t seconds, uint32_t micro = 0, uint32_t payload = 8) {
    testing_support::PacketSpec spec;
    spec.srcPort = type;
    spec.dstPort = key;
    spec.payloadBytes = payload;
    chain.Feed(testing_support::BuildPacket(spec), seconds, micro);
  }
  /// Stops the node and drains the writer, so that every ended call is stored.
  void Finish() {
    chain.End();
    store->Stop();
  }
  /// The stored call of that row: Call ID, status and the named column texts.
  std::map<std::string, std::string> Row(uint32_t index) {
    std::map<std::string, std::string> texts;
    if (ICall* call = store->GetCall(name, index)) call->GetColumnTexts(texts);
    return texts;
  }

  std::string name;
  testing_support::TempDir dir;
  testing_support::DirsAt dirs{dir.withSlash() + "bin/libdissector.so"};
  testing_support::PcapChain chain;
  RuleSession session{RUN_MODE_REALTIME, ""};
  store_fixture::Store store{nullptr};
  IDataProcessorNode* node = nullptr;
  ICallProcessorNode* calls = nullptr;
  CCallProcessorNode* callNode = nullptr;
  RecordingNode recorder;
  bool withRecorder = true;
};

}  // namespace engine_fixture
