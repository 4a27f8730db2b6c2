// The session's pipelines by kind and the stores other libraries make for it: the filter set
// (sieve), the call record store (correlator) and the KPI store (metrics). Every library, factory
// and node is checked: a missing one gives NULL and a notice naming it, and whatever was made for
// the pipeline before is released with it.
#include <string>

#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/pipelinenodes.h"
#include "Nucleus/sessionmanager.h"
#include "nodepack/replayparent.h"
#include "platform/dynlib.h"
#include "platform/notifier.h"
#include "session/csession.h"
#include "sieve/jexfilter.h"

namespace {

constexpr const char kSieve[] = "sieve.dll";
constexpr const char kNodePack[] = "nodepack.dll";
constexpr const char kExportKit[] = "exportkit.dll";
constexpr const char kCaption[] = "JEX";

void Notice(const std::string& text) { notifier::Show(text.c_str(), kCaption); }

// The export of that name in the library loaded for module; NULL after a notice.
void* FindFactory(HINSTANCE library, const std::string& module, const char* exportName) {
  if (!library) {
    Notice("Can't load \"" + module + "\"!");
    return nullptr;
  }
  void* factory = dynlib::FindExport(library, exportName);
  if (!factory) Notice("\"" + module + "\" has no \"" + exportName + "\"!");
  return factory;
}

}  // namespace

void CSession::ControllerRelease::operator()(CJexPipeLineController* controller) const {
  controller->Release();
}

CSession::Controller CSession::NewController(HWND window, int kind) {
  Controller controller(new CJexPipeLineController(window, kind, this));
  controller->SetLibraryLoader(m_loader);
  return controller;
}

IDataProcessorNode* CSession::MakeNode(const char* module, uint64_t id) {
  return MakeNode(module, std::string(BuildCreateInstanceName(id)));
}

IDataProcessorNode* CSession::MakeNode(const char* module, const std::string& exportName) {
  auto factory = reinterpret_cast<IDataProcessorNode* (*)()>(
      FindFactory(m_loader->LoadJexLibrary(module), module, exportName.c_str()));
  if (!factory) return nullptr;
  IDataProcessorNode* node = factory();
  if (!node) Notice(std::string("\"") + module + "\" made no node by \"" + exportName + "\"!");
  return node;
}

bool CSession::Append(CJexPipeLineController& controller, IDataProcessorNode* node, HWND window) {
  if (!node) return false;
  // What a node's Init says is for the node to act on.
  node->Init(this, window);
  controller.AddNode(node);
  return true;
}

bool CSession::GiveParent(IDataProcessorNode* head, SessionInterface* parent) {
  void* out = nullptr;
  uint8_t flag = 0;
  if (!head || head->QueryInterface(component_id::REPLAY_PARENT, &out, &flag) != 0 || !out) return false;
  static_cast<IReplayParent*>(out)->SetParentSession(parent);
  return true;
}

IJexPipeLineController* CSession::CreatePipeLine(int kind, HWND window) {
  switch (kind) {
    case 1:
      return CreateFilterPipeLine(window);
    case 2:
      return CreateImportPipeLine(window);
    case 3:
      return CreateReplayPipeLine(window);
    case 4:
      return CreateRealTimePipeLine(window);
    case 5:
      return CreateRunAppsPipeLine(window);
    default:
      return nullptr;
  }
}

void CSession::AppendReadAndDecode(CJexPipeLineController& controller, HWND window) {
  // The reader drives the run and reports the frames' times to the controller.
  IDataProcessorNode* reader = CPipeLineReadTrcFileNode::CreateInstance();
  reader->Init(this, window);
  reader->SetPipeLineController(&controller);
  controller.AddNode(reader);
  Append(controller, CPipeLineDecoderNode::CreateInstance(), window);
}

IJexPipeLineController* CSession::CreateFilterPipeLine(HWND window) {
  if (!m_filter) {
    Notice("The session has no filter set: the display filter cannot run!");
    return nullptr;
  }
  Controller controller = NewController(window, 1);
  AppendReadAndDecode(*controller, window);
  IDataProcessorNode* filter = MakeNode(kSieve, "CreateInstance");
  if (!filter) return nullptr;
  // The filter node takes the session's filter set in its Init, once it is in the chain.
  controller->AddNode(filter);
  filter->Init(this, window);
  Append(*controller, CPipeLineResFileWriteNode::CreateInstance(), window);
  return controller.release();
}

IJexPipeLineController* CSession::CreateImportPipeLine(HWND window) {
  Controller controller = NewController(window, 2);
  if (!Append(*controller, MakeNode(kExportKit, component_id::IMPORT_HEAD), window) ||
      !Append(*controller, MakeNode(kExportKit, component_id::CHAIN_TAIL), window))
    return nullptr;
  return controller.release();
}

IJexPipeLineController* CSession::CreateReplayPipeLine(HWND window) {
  Controller controller = NewController(window, 3);
  IDataProcessorNode* head = MakeNode(kNodePack, component_id::REPLAY_HEAD);
  if (!Append(*controller, head, window)) return nullptr;
  head->SetPipeLineController(controller.get());
  // The head knows what it replays before any other node exists.
  if (!GiveParent(head, m_parent)) {
    Notice(std::string("The replay node of \"") + kNodePack + "\" takes no parent session!");
    return nullptr;
  }
  if (!Append(*controller, MakeNode(kNodePack, component_id::LIVE_SECOND), window) ||
      !Append(*controller, MakeNode(kExportKit, component_id::CHAIN_TAIL), window))
    return nullptr;
  return controller.release();
}

IJexPipeLineController* CSession::CreateRealTimePipeLine(HWND window) {
  Controller controller = NewController(window, 4);
  if (!Append(*controller, MakeNode(kNodePack, component_id::LIVE_HEAD), window) ||
      !Append(*controller, MakeNode(kNodePack, component_id::LIVE_SECOND), window) ||
      !Append(*controller, MakeNode(kExportKit, component_id::CHAIN_TAIL), window))
    return nullptr;
  return controller.release();
}

IJexPipeLineController* CSession::CreateRunAppsPipeLine(HWND window) {
  Controller controller = NewController(window, 5);
  AppendReadAndDecode(*controller, window);
  return controller.release();
}

IJexPipeLineController* CSession::GetPipeLineController() {
  if (m_runMode == RUN_MODE_REPLAY) return m_replayPipeline.load();
  if (m_runMode == RUN_MODE_REALTIME) return m_livePipeline;
  return nullptr;
}

void CSession::CreateFilterSet() {
  if (m_filter) {
    m_filter->Release();
    m_filter = nullptr;
  }
  auto factory = reinterpret_cast<IJex_Filter* (*)()>(
      FindFactory(m_loader->LoadJexLibrary(kSieve), kSieve, "CreateJexFilter"));
  if (!factory) return;
  m_filter = factory();
  if (!m_filter) {
    Notice(std::string("\"") + kSieve + "\" made no filter set!");
    return;
  }
  m_filter->SetSessionInterface(this);
}

void* CSession::CreateStore(const char* module, uint64_t id) {
  const std::string exportName = BuildCreateInstanceName(id);
  auto factory = reinterpret_cast<void* (*)()>(
      FindFactory(m_loader->OpenJexLibrary(module), module, exportName.c_str()));
  if (!factory) return nullptr;
  void* store = factory();
  if (!store) Notice(std::string("\"") + module + "\" made no store by \"" + exportName + "\"!");
  return store;
}
