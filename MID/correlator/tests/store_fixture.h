#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Nucleus/message.h"
#include "calls/call.h"
#include "store/callengine.h"
#include "store/callio.h"
#include "testing/delete_with.h"
#include "testing/fake_session.h"
#include "testing/temp_dir.h"

extern "C" ICallIO* CreateInstance_9F22AAF5599843F5();

namespace store_fixture {

/// A session folder of its own, in a run mode, with the process's message allocator.
struct Session : testing_support::FakeSession {
  explicit Session(_EJEX_RUN_MODE mode, const std::string& dir) {
    runMode = mode;
    sessionDir = dir;
    msgMgr = CMsgMgr::instance();
  }
};

using Store = testing_support::Owned<CCallIO>;

/// A store made by the factory, initialised for the session (not started).
inline Store MakeStore(SessionInterface* session) {
  auto* store = static_cast<CCallIO*>(CreateInstance_9F22AAF5599843F5());
  store->Init(1, session);
  return Store(store);
}

/// A call of the instance with its columns, ended as Call ID id with the status, the frames and
/// a duration of id seconds; the caller holds its one reference.
inline CCall* EndedCall(CCallIO& store, SessionInterface* session, const std::string& instance, uint32_t id,
                        int32_t status, std::vector<uint64_t> frames = {}) {
  auto* call = new CCall(instance, &store, session, true);
  call->SetCorrelationId(int32_t(id));
  for (uint64_t f : frames) call->AddFrameRef(uint32_t(f), uint32_t(f >> 32), 0);
  call->SetCallId(id);
  call->SetColumnU32(kCallIdColumn, id);
  call->SetStatus(status);
  const _STimeVal duration{int32_t(id), 250};
  call->SetColumnTime(kCallDurationColumn, &duration);
  return call;
}

/// An engine's active calls, network elements and directions, as the store reads them.
class FakeEngine : public ICallStoreEngine {
 public:
  ~FakeEngine() {
    for (auto& [id, call] : active) call->Release();
  }
  CCall* GetActiveCall(uint32_t id) override {
    auto it = active.find(id);
    return it == active.end() ? nullptr : it->second;
  }
  uint32_t GetActiveCallCount() override { return uint32_t(active.size()); }
  int GetNetworkElements(std::map<std::string, CNetworkElement*>*& out) override {
    out = &elements;
    return 0;
  }
  int GetMsgDirectionDefs(std::deque<CCallUplinkInfo*>*& out) override {
    out = &directions;
    return 0;
  }
  CCall* GetHandedOverCall() override { return handedOver; }

  std::map<uint32_t, CCall*> active;  // one reference each
  std::map<std::string, CNetworkElement*> elements;
  std::deque<CCallUplinkInfo*> directions;
  CCall* handedOver = nullptr;
};

}  // namespace store_fixture
