// The application nodes of a pipeline: one node per activated application, made by the plug-in
// library of the application's engine, configured with the session's store and appended to the
// chain on the caller's thread before the pipeline starts.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "Nucleus/directory.h"
#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/session.h"
#include "Nucleus/sessionapp.h"
#include "Nucleus/sessionmanager.h"
#include "Nucleus/winmessages.h"
#include "correlator/callio.h"
#include "correlator/callprocessornode.h"
#include "metrics/kpiio.h"
#include "metrics/kpiprocessornode.h"
#include "platform/dynlib.h"
#include "platform/notifier.h"

namespace {

constexpr const char kCallApp[] = "APP_CT";
constexpr const char kKpiApp[] = "APP_KPI";
constexpr const char kCallModule[] = "correlator.dll";
constexpr const char kKpiModule[] = "metrics.dll";
constexpr const char kCaption[] = "JEX";

void Notice(const std::string& text) { notifier::Show(text.c_str(), kCaption); }

// The identity by which the document's list is searched; the instances are not compared.
bool SameApp(const _SSessionApp& a, const _SSessionApp& b) {
  return a.uniqueAppName == b.uniqueAppName && a.appType == b.appType && a.guiModuleName == b.guiModuleName;
}

}  // namespace

// Loads the library, finds its factory export and has the factory make the node, which is
// initialised and then appended to the chain. Each failure shows a notice and returns null with
// the chain unchanged.
IDataProcessorNode* CJexPipeLineController::MakeAppNode(const char* module, uint64_t id) {
  CSessionManager* loader = m_loader ? m_loader : CSessionManager::instance();
  HINSTANCE library = loader->LoadJexLibrary(module);
  if (!library) {
    Notice(std::string("Can't load \"") + module + "\"!");
    return nullptr;
  }
  // Points into a per-thread buffer that the next BuildCreateInstanceName call overwrites, so it
  // is used up here.
  const char* exportName = BuildCreateInstanceName(id);
  using Factory = IDataProcessorNode* (*)();
  auto factory = reinterpret_cast<Factory>(dynlib::FindExport(library, exportName));
  if (!factory) {
    Notice(std::string("\"") + module + "\" has no \"" + exportName + "\"!");
    return nullptr;
  }
  IDataProcessorNode* node = factory();
  if (!node) {
    Notice(std::string("\"") + module + "\" made no node!");
    return nullptr;
  }
  // The result of Init is not acted upon: the engine's node decides what it can do.
  node->Init(m_session, m_session->GetHwnd());
  AddNode(node);
  return node;
}

// Session folder /data/s1 and sub CT/ give /data/s1/CT/. Because removeRoot is false, files go at
// every depth but the subfolders stay, as do names starting with a dot; create_directories then
// makes the folder when it was not there.
void CJexPipeLineController::EmptySessionFolder(const char* sub) {
  std::string folder = m_session->GetSessionDir();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += sub;
  DeleteDirectoryEx(folder, false);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
}

// The store is checked first so that no library is loaded without one, and the window hears that
// the engine is ready only after the store is reset and the CT folder emptied. A return of -1 ends
// CreateAppNodes.
int CJexPipeLineController::CreateCallNode(_SSessionApp& app) {
  ICallIO* store = m_session->GetCallIO();
  if (!store) {
    Notice("The session has no call record store for \"" + app.uniqueAppName + "\"!");
    return -1;
  }
  IDataProcessorNode* node = MakeAppNode(kCallModule, component_id::CALL_NODE);
  if (!node) return -1;
  void* out = nullptr;
  uint8_t flag = 0;
  // A node without this interface stays in the chain and counts as success, but gets no store and
  // no child nodes.
  if (node->QueryInterface(component_id::CALL_NODE, &out, &flag) != 0 || !out) return 0;
  auto* calls = static_cast<ICallProcessorNode*>(out);
  calls->SetCallIO(store);
  store->Reset();
  EmptySessionFolder("CT/");
  SendMessage(m_session->GetHwnd(), WM_APP_ENGINE_READY, APP_ENGINE_CALL, 0);
  for (const auto& [name, instance] : app.instances) {
    ICCE* engine = calls->LoadCallTraceInstance(name);
    if (!engine) {
      Notice("Can't load call trace instance of \"" + name + "\"!");
      return -1;
    }
    calls->AddChildNode(engine);
  }
  return 0;
}

int CJexPipeLineController::CreateKpiNode(_SSessionApp& app) {
  IKpiIO* store = m_session->GetKpiIO();
  if (!store) {
    Notice("The session has no KPI store for \"" + app.uniqueAppName + "\"!");
    return -1;
  }
  IDataProcessorNode* node = MakeAppNode(kKpiModule, component_id::KPI_NODE);
  if (!node) return -1;
  void* out = nullptr;
  uint8_t flag = 0;
  node->QueryInterface(component_id::KPI_NODE, &out, &flag);
  store->Reset();
  EmptySessionFolder("KPI/");
  // Unlike in CreateCallNode, a node without the interface misses just this step; the
  // configurations are loaded and the window is told all the same.
  if (out) static_cast<IKpiProcessorNode*>(out)->SetKpiIO(store);
  // The store's own failures leave it empty; the node runs either way.
  store->LoadKpiConfigs(1, m_session, &app);
  SendMessage(m_session->GetHwnd(), WM_OPEN_CHILD_FRAME, 0, reinterpret_cast<LPARAM>(KPI_VIEW_MODULE));
  SendMessage(m_session->GetHwnd(), WM_APP_ENGINE_READY, APP_ENGINE_KPI, 0);
  return 0;
}

void CJexPipeLineController::RecordAppsInDocument() {
  SessionFileInterface* document = m_session->GetSessionFile();
  std::list<_SSessionApp*>* recorded = nullptr;
  if (!document || document->GetActivatedApps(recorded) != 0 || !recorded) return;
  for (const _SSessionApp* app : m_apps) {
    // Tested against the growing list, so two equal applications in m_apps are recorded once.
    const bool known = std::any_of(recorded->begin(), recorded->end(),
                                   [&](const _SSessionApp* r) { return r && SameApp(*r, *app); });
    // The document owns what its list holds.
    if (!known) recorded->push_back(new _SSessionApp(*app));
  }
}

// Nodes are appended in m_apps order, so the list is rearranged before the first one is made. The
// first failure returns -1 before the applications are recorded or the ticks start, and does not
// take earlier nodes out of the chain.
int CJexPipeLineController::CreateAppNodes() {
  if (!m_session) return -1;
  // One KPI application per session: a second one's node would reset the first one's store and
  // write the same series. The one that runs goes last, after every other application's node.
  auto kpi =
      std::find_if(m_apps.begin(), m_apps.end(), [](const _SSessionApp* a) { return a->appType == kKpiApp; });
  // KPI a, call b, KPI c becomes call b, KPI a, and c is refused. Erasing only behind kpi keeps
  // that iterator valid for its own erase afterwards.
  if (kpi != m_apps.end()) {
    _SSessionApp* first = *kpi;
    for (auto it = std::next(kpi); it != m_apps.end();) {
      if ((*it)->appType != kKpiApp) {
        ++it;
        continue;
      }
      Notice("Only one KPI application runs in a session: \"" + (*it)->uniqueAppName + "\" is not run!");
      // Kept because the erase drops the list's pointer, which is still needed to find the owned
      // object and destroy it.
      _SSessionApp* refused = *it;
      it = m_apps.erase(it);
      m_owned.remove_if([&](const std::unique_ptr<_SSessionApp>& owned) { return owned.get() == refused; });
    }
    m_apps.erase(kpi);
    m_apps.push_back(first);
  }

  for (_SSessionApp* app : m_apps) {
    // An application of another type gets no node, and this 0 lets the loop go on.
    int result = 0;
    if (app->appType == kCallApp)
      result = CreateCallNode(*app);
    else if (app->appType == kKpiApp)
      result = CreateKpiNode(*app);
    if (result != 0) return -1;
  }
  RecordAppsInDocument();
  setTickMillSeconds(TICK_MILLISECONDS);
  return 0;
}
