// The call record store: instances and their columns, counts and calls from the tables, the
// writer's queue and the running engine, internal ids, the writer draining at every stop, and
// the names and questions it refuses.
#include "store/callio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/pipeline.h"
#include "platform/dynlib.h"
#include "recordstore/recordcolumn.h"
#include "store_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace store_fixture;

// The map iterates in key order and std::string compares byte by byte, so the list comes out
// sorted and a test can check order and content against one literal.
std::vector<std::string> Keys(const std::map<std::string, int32_t>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

class CallStore : public ::testing::Test {
 protected:
  // An instance whose rules declared a report column and no network element.
  void Declare(const std::string& name = "SIP") {
    // A failing ASSERT leaves only this helper, not the test that called it, so the test would
    // carry on with a half-declared instance.
    ASSERT_EQ(store->SetColumnType(name, "From", APP_RECORD_DATA_STRING, true), 0);
    ASSERT_EQ(store->AddColumnIeDef(name, "From", nullptr), 0);
    ASSERT_EQ(store->OpenInstance(name), 0);
  }
  // Queues ended calls with Call IDs first.. first + count - 1.
  void Queue(uint32_t first, uint32_t count, const std::string& name = "SIP") {
    // Each call carries its own id as its single frame. On success the call's reference passes to
    // the store, so nothing here releases it.
    for (uint32_t id = first; id < first + count; ++id)
      ASSERT_EQ(
          store->WriteCall(name, EndedCall(*store, &session, name, id, CALL_STATUS_SUCCESSFUL, {id}), 1), 0);
  }
  // Directory iteration has no fixed order, hence the sort. With the error_code overload a
  // directory that does not exist gives an end iterator, so "no tables yet" comes back as an empty
  // list instead of an exception.
  std::vector<std::string> TableFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path() / "CT", ec))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // The order of these three members matters: the session takes its path from dir and the store
  // takes the session. They are destroyed in reverse, so the store can still write its queue while
  // the session and the directory exist.
  testing_support::TempDir dir;
  Session session{RUN_MODE_REALTIME, dir.path().string()};
  Store store = MakeStore(&session);
};

TEST_F(CallStore, TheFactoryIsFoundByItsComponentIdInTheInstalledLibrary) {
  std::string error;
  void* lib = dynlib::Open(std::string(TALVEX_TREE) + "/bin/libcorrelator.so", &error);
  ASSERT_NE(lib, nullptr) << error;
  using Factory = ICallIO* (*)();
  // The export name is built from the component id, and the cast has to match the factory's real
  // signature because nothing checks it at run time.
  auto factory =
      reinterpret_cast<Factory>(dynlib::FindExport(lib, BuildCreateInstanceName(component_id::CALL_STORE)));
  ASSERT_NE(factory, nullptr);
  ICallIO* io = factory();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->Init(1, &session), 0);
  EXPECT_EQ(io->Start(), 0);
  // An instance nobody declared counts as 0 calls and is not an error.
  EXPECT_EQ(io->GetCallCount("SIP"), 0u);
  EXPECT_EQ(io->Stop(), 0);
  io->Release();
  // The library is closed only after Release, since the object's code lives in it.
  dynlib::Close(lib);
}

TEST_F(CallStore, CallTableColumnsStandInByteOrder) {
  // Registering a null engine is enough to make an instance, which then holds just the columns
  // that every call table has.
  ASSERT_EQ(store->RegisterEngine("bare", nullptr), 0);
  _SCallTraceInstance* bare = nullptr;
  ASSERT_EQ(store->GetCallTraceInstance("bare", &bare), 0);
  EXPECT_EQ(Keys(bare->columnTypes),
            (std::vector<std::string>{"Call Duration", "Call ID", "Call Status", "frame_id_blob"}));
  EXPECT_FALSE(store->IsColumnVisible("bare", "frame_id_blob"));
  EXPECT_TRUE(store->IsColumnVisible("bare", "Call Status"));

  // No engine is registered and OpenInstance is not called here: declaring a column already makes
  // the instance that GetCallTraceInstance finds.
  store->SetColumnType("SIP", "ANSWER", APP_RECORD_DATA_TIMESTAMP, true);
  store->SetColumnType("SIP", "to_tag", APP_RECORD_DATA_STRING, false);
  store->SetColumnType("SIP", "Zone", APP_RECORD_DATA_UINT32, true);
  _SCallTraceInstance* sip = nullptr;
  ASSERT_EQ(store->GetCallTraceInstance("SIP", &sip), 0);
  // 'Z' (0x5A) sorts before 'f' (0x66), so a declared column can land between the built-in ones.
  // Code that relies on column positions must use this order and not the order of declaration.
  EXPECT_EQ(Keys(sip->columnTypes),
            (std::vector<std::string>{"ANSWER", "Call Duration", "Call ID", "Call Status", "Zone",
                                      "frame_id_blob", "to_tag"}))
      << "upper case before lower case";
  // A hidden column, an unknown column and an unknown instance all answer false, so the caller
  // cannot tell them apart by this call.
  EXPECT_FALSE(store->IsColumnVisible("SIP", "to_tag"));
  EXPECT_FALSE(store->IsColumnVisible("SIP", "nothing"));
  EXPECT_FALSE(store->IsColumnVisible("nobody", "Call ID"));
}

TEST_F(CallStore, CountsStoredQueuedAndActiveCalls) {
  Declare();
  FakeEngine engine;
  ASSERT_EQ(store->RegisterEngine("SIP", &engine), 0);
  // The writer has not been started, so these three calls can only be counted and found in the
  // queue.
  Queue(0, 3);
  EXPECT_EQ(store->GetCallCount("SIP"), 3u) << "queued, not yet written";
  ICall* queued = store->GetCall("SIP", 2);
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(queued->GetCallId(), 2u);

  store->Start();
  Queue(3, 2);
  // Stop returns after the queue is written, so ids 0 to 4 are stored rows from here on.
  store->Stop();
  // The active calls take the ids after the stored ones, so no call is counted twice and id 7 is
  // the first that belongs to none.
  for (uint32_t id : {5u, 6u}) {
    CCall* active = new CCall("SIP", store.get(), &session, true);
    active->SetCorrelationId(int32_t(id));
    active->SetStatus(CALL_STATUS_ACTIVE);
    engine.active[id] = active;
  }
  EXPECT_EQ(store->GetCallCount("SIP"), 7u) << "5 stored and 2 active";
  EXPECT_EQ(store->GetActiveCallCount("SIP"), 2);

  ICall* stored = store->GetCall("SIP", 2);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetCallId(), 2u);
  EXPECT_EQ(stored->GetStatus(), CALL_STATUS_SUCCESSFUL);
  ICall* active = store->GetCall("SIP", 5);
  EXPECT_EQ(active, engine.active[5]) << "the engine's call with correlation id 5";
  EXPECT_EQ(store->GetCall("SIP", 7), nullptr);
  EXPECT_EQ(store->GetCall("SIP", 0xFFFFFFFF), nullptr);
  store->Reset();  // lets the handed-out call go before the engine does
}

// Reference count of the call: 1 from new, 2 once GetCall hands it out, 3 with the view's AddRef.
// The engine's Release leaves 2, the next GetCall drops the store's to leave 1, and the view's
// Release reaches 0.
TEST_F(CallStore, AHandedOutCallOutlivesTheEngineUntilTheNextQuestion) {
  Declare();
  FakeEngine engine;
  store->RegisterEngine("SIP", &engine);
  CCall* active = new CCall("SIP", store.get(), &session, true);
  engine.active[0] = active;
  ICall* seen = store->GetCall("SIP", 0);
  ASSERT_EQ(seen, active);
  seen->AddRef();  // the view's own reference
  // Clearing the map only forgets the pointer; the engine's reference is given back by the Release
  // below.
  engine.active.clear();
  EXPECT_EQ(active->Release(), 2) << "the engine let it go; the store and the view hold it";
  // The engine no longer has the call, so this finds nothing, but asking is what makes the store
  // let go of the call it handed out before.
  store->GetCall("SIP", 0);
  EXPECT_EQ(seen->Release(), 0) << "the store gave its reference back at the next question";
}

TEST_F(CallStore, WriteCallToAnUnknownInstanceIsRefusedAndLeavesTheReference) {
  Declare();
  CCall* call = EndedCall(*store, &session, "SIP", 0, CALL_STATUS_FAILED);
  EXPECT_EQ(store->WriteCall("other", call, 1), -1);
  EXPECT_EQ(store->WriteCall("SIP", nullptr, 1), -1);
  // A start and stop drains whatever is queued, so a refused call that had slipped into the queue
  // would show up in the count.
  store->Start();
  store->Stop();
  EXPECT_EQ(store->GetCallCount("SIP"), 0u) << "nothing written";
  EXPECT_EQ(call->Release(), 0) << "the caller's reference was left with it";
}

TEST_F(CallStore, TheWriterTakesAFewRequestsWithoutWaitingForABatch) {
  Declare();
  store->Start();
  Queue(0, 3);  // fewer than make a batch: no wake-up is sent
  // The deadline turns a writer that never wakes into a failed expectation instead of a test that
  // hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (store->QueuedCallCount("SIP") > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // This has to be checked before Stop, which drains the queue itself and would hide a writer that
  // never looked.
  EXPECT_EQ(store->QueuedCallCount("SIP"), 0u) << "the writer looked at the queue when its wait ended";
  EXPECT_EQ(store->GetCallCount("SIP"), 3u) << "each call counted once, stored";
  store->Stop();
}

TEST_F(CallStore, TheInternalIdIndexLeadsToTheStoredCall) {
  Declare();
  store->Start();
  // The calls with internal ids 0 and 1 ended as Call IDs 1 and 0.
  Queue(0, 2);
  // The arguments are internal id, then Call ID. The pairs are crossed so that a lookup using the
  // internal id directly as a Call ID would return the wrong call.
  store->WriteCallIdIndex("SIP", 0, 1);
  store->WriteCallIdIndex("SIP", 1, 0);
  store->Stop();
  ICall* call = store->GetCallByInternalId("SIP", 0);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->GetCallId(), 1u);
  EXPECT_EQ(store->GetCallByInternalId("SIP", 1)->GetCallId(), 0u);
  EXPECT_EQ(store->GetCallByInternalId("SIP", 2), nullptr) << "no such row";
  EXPECT_EQ(store->GetCallByInternalId("other", 0), nullptr);
}

TEST_F(CallStore, EveryStopWritesAndReleasesWhatWasQueued) {
  Declare();
  constexpr uint32_t kCalls = 20000;
  std::vector<CCall*> calls;
  store->Start();
  for (uint32_t id = 0; id < kCalls; ++id) {
    CCall* call = EndedCall(*store, &session, "SIP", id, CALL_STATUS_TIMEOUT, {id, id + 1});
    call->AddRef();  // the test's own, to see the writer give its one back
    calls.push_back(call);
    ASSERT_EQ(store->WriteCall("SIP", call, 1), 0);
  }
  store->Stop();
  EXPECT_EQ(store->GetCallCount("SIP"), kCalls);
  uint32_t released = 0;
  // The writer took over the first reference, so the test's own is the last one, and its Release
  // returns 0 only if the writer has given its back.
  for (CCall* call : calls) released += call->Release() == 0;
  EXPECT_EQ(released, kCalls) << "the writer released every call";
  ICall* last = store->GetCall("SIP", kCalls - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetFrameCount(), 2u);

  // Reset and Release drain as well, with or without a running writer.
  Queue(kCalls, 3);
  // The writer was stopped above, so Reset itself has to get these three calls to disk before it
  // drops the instance.
  store->Reset();
  CCall* orphan = EndedCall(*store, &session, "SIP", 0, CALL_STATUS_FAILED);
  EXPECT_EQ(store->WriteCall("SIP", orphan, 1), -1) << "the instance went with the reset";
  // The refused call still belongs to the test, which must release it.
  orphan->Release();
  Declare("RTP");
  Queue(0, 2, "RTP");
  // This is the smart pointer's reset, which gives up the store, and not the store's own Reset.
  // The two RTP calls are still queued and no writer was started since.
  store.reset();
  Session viewing(RUN_MODE_OPEN, dir.path().string());
  Store reader = MakeStore(&viewing);
  // The second session reads only the files, so 20000 + 3 calls show that nothing was left in
  // memory.
  EXPECT_EQ(reader->GetCallCount("SIP"), kCalls + 3);
  EXPECT_EQ(reader->GetCallCount("RTP"), 2u);
}

TEST_F(CallStore, ATableWithoutColumnsIsNotMadeAndTheInstanceStays) {
  Declare();
  store->Start();
  // No network element column was declared, so there is no table for the row; the write still
  // returns 0 and the instance keeps taking calls.
  EXPECT_EQ(store->WriteNetworkElement("SIP", std::make_unique<std::map<std::string, std::string>>()), 0);
  Queue(0, 1);
  store->Stop();
  EXPECT_EQ(store->GetCallCount("SIP"), 1u);
  // The store is released before the directory is listed, so the files seen are the final ones.
  store.reset();
  EXPECT_EQ(TableFiles(), (std::vector<std::string>{"SIP_CALL_00000000.rcd", "SIP_CLM_DEF_ID_00000000.rcd"}))
      << "only tables that were written have files";

  // A saved session opens the instance with the tables that exist.
  Session viewing(RUN_MODE_OPEN, dir.path().string());
  Store reader = MakeStore(&viewing);
  EXPECT_EQ(reader->GetCallCount("SIP"), 1u);
  std::map<std::string, CNetworkElement*>* elements = nullptr;
  // In a saved session a missing table gives success and an empty container, whereas an unknown
  // instance in a writing session gives -1.
  EXPECT_EQ(reader->GetNetworkElements("SIP", &elements), 0);
  ASSERT_NE(elements, nullptr);
  EXPECT_TRUE(elements->empty());
  std::deque<CCallUplinkInfo*>* directions = nullptr;
  EXPECT_EQ(reader->GetUplinkDefs("SIP", &directions), 0);
  EXPECT_TRUE(directions->empty());
  EXPECT_EQ(reader->GetCallByInternalId("SIP", 0), nullptr);
  EXPECT_EQ(reader->GetCallCount("never"), 0u) << "a name without any table is not an instance";
  EXPECT_EQ(reader->GetCall("never", 0), nullptr);
}

TEST_F(CallStore, AViewsQuestionInAWritingSessionMakesNoInstance) {
  EXPECT_EQ(store->GetCallCount("SIP"), 0u);
  EXPECT_EQ(store->GetCall("SIP", 0), nullptr);
  EXPECT_EQ(store->GetCallByInternalId("SIP", 0), nullptr);
  _SCallTraceInstance* instance = nullptr;
  EXPECT_EQ(store->GetCallTraceInstance("SIP", &instance), -1);
  std::deque<CCallUplinkInfo*>* directions = nullptr;
  EXPECT_EQ(store->GetUplinkDefs("SIP", &directions), -1);
  std::map<std::string, CNetworkElement*>* elements = nullptr;
  EXPECT_EQ(store->GetNetworkElements("SIP", &elements), -1);
  EXPECT_TRUE(TableFiles().empty());

  // The rules that load afterwards make the table with their columns.
  Declare();
  store->Start();
  Queue(0, 1);
  store->Stop();
  ICall* call = store->GetCall("SIP", 0);
  ASSERT_NE(call, nullptr);
  std::map<std::string, CAppRecordColumn*> columns;
  call->GetRecordColumns(columns);
  // Finding From in the stored call shows that the earlier questions had not already fixed a call
  // table without it.
  EXPECT_EQ(columns.count("From"), 1u);
}

TEST_F(CallStore, NamesThatCannotBeFileNamesAreRefusedWhole) {
  Session viewing(RUN_MODE_OPEN, dir.path().string());
  Store reader = MakeStore(&viewing);
  // The explicit length 5 keeps the NUL inside the name; without it the string would end at "nul".
  // The last name is 224 characters, one more than the longest accepted.
  const std::string names[] = {
      "", ".", "..", "../SIP", "a/b", "a\\b", "tab\t", std::string("nul\0x", 5), std::string(224, 'n')};
  for (const std::string& name : names) {
    EXPECT_EQ(store->SetColumnType(name, "From", APP_RECORD_DATA_STRING, true), -1) << name;
    EXPECT_EQ(store->AddColumnIeDef(name, "From", nullptr), -1) << name;
    EXPECT_EQ(store->AddNeColumn(name, "BSC"), -1) << name;
    EXPECT_EQ(store->RegisterEngine(name, nullptr), -1) << name;
    EXPECT_EQ(store->OpenInstance(name), -1) << name;
    EXPECT_EQ(reader->GetCallCount(name), 0u) << name;
    EXPECT_EQ(reader->GetCall(name, 0), nullptr) << name;
    // The out pointer is null here, so the name has to be refused before anything is written
    // through it.
    EXPECT_EQ(reader->GetCallTraceInstance(name, nullptr), -1) << name;
  }
  // Where a file name may hold 255 bytes, 223 leaves 32 for the suffix.
  EXPECT_EQ(store->SetColumnType(std::string(223, 'n'), "From", APP_RECORD_DATA_STRING, true), 0)
      << "the longest name that leaves room for the longest table suffix";
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "SIP_CALL_00000000.rcd"));
}

}  // namespace
