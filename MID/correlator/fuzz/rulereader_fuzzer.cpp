// The call-trace rule reader over arbitrary rule files, through the call node as the kernel
// loads an instance: a file that loads gives an engine, which the call store frees again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Nucleus/message.h"
#include "correlator/callprocessornode.h"
#include "dissector/stkmanager.h"
#include "node/callprocessornode.h"
#include "platform/notifier.h"
#include "store/callio.h"
#include "testing/fake_session.h"
#include "testing/install_dirs.h"
#include "testing/temp_dir.h"
#include "testing/xml_startup.h"

extern "C" ICallIO* CreateInstance_9F22AAF5599843F5();
extern "C" IDataProcessorNode* CreateInstance_161475A9E7E64C11();

namespace {

class Quiet : public INotifier {
 public:
  void Notify(const char*, const char*) override {}
};

// GetCallIO returns null until the store is set, which can happen only after the store was
// initialised with this session.
struct Session : testing_support::FakeSession {
  ICallIO* GetCallIO() override { return store; }
  ICallIO* store = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::StartXml();
  // Static, because the installed pointer must stay valid for later inputs.
  static Quiet quiet;
  // The static initialiser installs the notifier once per process, not once per input.
  static INotifier* previous = notifier::Install(&quiet);
  (void)previous;
  static testing_support::TempDir tree;
  static testing_support::DirsAt dirs(tree.withSlash() + "bin/libdissector.so");
  // Runs once, before the first file is opened, as fopen makes no directories. The file name f.xml
  // goes with the instance name "f" loaded below.
  static const std::string rules = [] {
    setenv("TALVEX_STATE_DIR", (tree.path() / "state").c_str(), 1);
    std::filesystem::create_directories(tree.path() / "conf" / "CallTrace");
    std::filesystem::create_directories(tree.path() / "session");
    return (tree.path() / "conf" / "CallTrace" / "f.xml").string();
  }();
  // Mode "wb" empties the file first, so no bytes of a longer earlier input remain.
  FILE* file = std::fopen(rules.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  // Closing flushes the buffered bytes, so the reader sees the whole input.
  std::fclose(file);

  // A new session for each input; it must outlive the node and the store, which both get its
  // address.
  Session session;
  session.runMode = RUN_MODE_REALTIME;
  session.sessionDir = (tree.path() / "session").string();
  session.msgMgr = CMsgMgr::instance();
  if (CStk* stack = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false))
    session.stacks = {stack};
  ICallIO* store = CreateInstance_9F22AAF5599843F5();
  store->Init(1, &session);
  session.store = store;
  IDataProcessorNode* node = CreateInstance_161475A9E7E64C11();
  node->Init(&session, nullptr);
  void* second = nullptr;
  uint8_t flag = 0;
  node->QueryInterface(component_id::CALL_NODE, &second, &flag);
  auto* calls = static_cast<ICallProcessorNode*>(second);
  // SetRuleDirs is not part of the interface, hence the cast to the concrete node. It comes before
  // the load so that the rules are looked up in the temporary tree.
  static_cast<CCallProcessorNode*>(calls)->SetRuleDirs(&dirs);
  calls->SetCallIO(store);
  // The result is ignored, since a rule file that is refused is as good an outcome as an engine.
  calls->LoadCallTraceInstance("f");
  // The node goes first because it was given the store's pointer.
  node->Release();
  store->Release();
  return 0;
}
