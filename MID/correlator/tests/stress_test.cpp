// The three threads of the store at once: a pipeline thread begins and ends calls and reports
// network elements while a view asks for counts, calls, texts, frames and elements, and the
// writer writes. Run under the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "recordstore/recordformat.h"
#include "store_fixture.h"

namespace {

using namespace store_fixture;

// An engine that keeps its active calls and elements as the store expects: changed under the
// store's lock, on the pipeline thread.
class PipelineEngine : public FakeEngine {
 public:
  PipelineEngine(CCallIO& s, SessionInterface* sess) : store(s), session(sess) {}

  void Begin(uint64_t frame) {
    std::lock_guard lock(store.GetLock());
    auto* call = new CCall("SIP", &store, session, true);
    call->SetCorrelationId(int32_t(begun));
    call->SetStatus(CALL_STATUS_ACTIVE);
    call->AddFrameRef(uint32_t(frame), 0, 0);
    active[begun++] = call;
  }
  void Touch(uint64_t frame) {
    std::lock_guard lock(store.GetLock());
    if (!active.empty()) active.rbegin()->second->AddFrameRef(uint32_t(frame), 0, 0);
  }
  // Ends the oldest call (its correlation id is the next Call ID, so no id moves) and hands it
  // to the store while the lock is held: the view sees it active or queued, never neither.
  void EndOldest() {
    std::lock_guard lock(store.GetLock());
    if (active.empty()) return;
    CCall* call = active.begin()->second;
    active.erase(active.begin());
    call->SetCallId(ended);
    call->SetColumnU32("Call ID", ended);
    call->SetStatus(CALL_STATUS_SUCCESSFUL);
    const _STimeVal duration{1, int32_t(ended % 1000000)};
    call->SetColumnTime("Call Duration", &duration);
    ++ended;
    store.WriteCall("SIP", call, 1);
  }
  void Address(const std::string& element, const std::string& address) {
    std::lock_guard lock(store.GetLock());
    CNetworkElement*& e = elements[element];
    if (e == nullptr) e = &owned.emplace_back(element);
    e->values[address] = address;
    using Row = std::map<std::string, std::string>;
    store.WriteNetworkElement("SIP", std::make_unique<Row>(Row{{element, address}}));
  }

  CCallIO& store;
  SessionInterface* session;
  uint32_t begun = 0, ended = 0;
  std::list<CNetworkElement> owned;
};

TEST(CallStoreThreads, AViewReadsWhileThePipelineEndsCallsAndTheWriterWrites) {
  testing_support::TempDir dir;
  Session session(RUN_MODE_REALTIME, dir.path().string());
  Store store = MakeStore(&session);
  store->SetColumnType("SIP", "From", APP_RECORD_DATA_STRING, true);
  store->AddNeColumn("SIP", "MSC");
  ASSERT_EQ(store->OpenInstance("SIP"), 0);
  PipelineEngine engine(*store, &session);
  ASSERT_EQ(store->RegisterEngine("SIP", &engine), 0);
  store->Start();

  constexpr uint32_t kCalls = 3000;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> reads{0};
  std::thread view([&] {
    while (!done.load()) {
      const uint64_t count = store->GetCallCount("SIP");
      for (uint64_t i = count > 8 ? count - 8 : 0; i < count; ++i) {
        ICall* call = store->GetCall("SIP", uint32_t(i));
        if (call == nullptr) {
          ADD_FAILURE() << "row " << i << " of " << count << " has no call";
          continue;
        }
        call->AddRef();
        std::map<std::string, std::string> texts;
        call->GetColumnTexts(texts);
        uint32_t ref[2];
        char flag;
        if (call->GetFrameCount() > 0) call->GetFrameRef(0, ref, &flag);
        call->Release();
        reads.fetch_add(1);
      }
      std::map<std::string, CNetworkElement*>* elements = nullptr;
      store->GetNetworkElements("SIP", &elements);
      for (const auto& [name, element] : *elements) reads.fetch_add(element->values.size() > 0);
    }
  });

  for (uint32_t n = 0; n < kCalls; ++n) {
    engine.Begin(n);
    engine.Touch(n);
    if (n % 3 == 2) engine.Address("MSC", "10.0.0." + std::to_string(n % 50));
    if (n >= 4) engine.EndOldest();
  }
  while (!engine.active.empty()) engine.EndOldest();
  done.store(true);
  view.join();
  store->Stop();

  EXPECT_GT(reads.load(), 0u);
  EXPECT_EQ(store->GetCallCount("SIP"), kCalls);
  ICall* last = store->GetCall("SIP", kCalls - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetFrameCount(), 2u);
  std::map<std::string, CNetworkElement*>* elements = nullptr;
  ASSERT_EQ(store->GetNetworkElements("SIP", &elements), 0);
  EXPECT_EQ((*elements)["MSC"]->values.size(), 50u);
}

TEST(CallStoreThreads, StartAndStopAThousandTimes) {
  testing_support::TempDir dir;
  Session session(RUN_MODE_REALTIME, dir.path().string());
  Store store = MakeStore(&session);
  store->SetColumnType("SIP", "From", APP_RECORD_DATA_STRING, true);
  ASSERT_EQ(store->OpenInstance("SIP"), 0);
  for (uint32_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(store->Start(), 0);
    if (i % 100 == 0)
      store->WriteCall("SIP", EndedCall(*store, &session, "SIP", i / 100, CALL_STATUS_FAILED), 1);
    store->Stop();
  }
  EXPECT_EQ(store->GetCallCount("SIP"), 10u);
}

}  // namespace
