#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/pipeline.h"
#include "Nucleus/sessionapp.h"
#include "Nucleus/sessionfile.h"
#include "Nucleus/winmessages.h"
#include "eventually.h"
#include "exportkit/capturefilesource.h"
#include "recordstore/trcfile.h"
#include "session_fixture.h"

namespace e2e {

namespace fs = std::filesystem;
using session_test::SessionDir;

/// Which sieve, correlator and metrics the sessions load.
enum class Plugins { Doubles, Real };

inline const char* PluginsName(Plugins p) { return p == Plugins::Real ? "Real" : "Doubles"; }

/// The session world of the end-to-end tests: the tree's nodepack and exportkit always, and either
/// the test doubles or the tree's own sieve, correlator and metrics.
struct World : session_test::SessionWorld {
  explicit World(Plugins plugins) {
    modules.UseShippedNodepack();
    if (plugins == Plugins::Real)
      for (const char* name : {"libsieve.so", "libcorrelator.so", "libmetrics.so"})
        modules.Link(name, fs::path(TALVEX_TREE) / "bin" / name);
  }
};

/// True once window got WM_BACKEND_MESSAGE with code 3: a pipeline's run has ended.
inline bool RunEnded(const testing_support::RecordingWindow& window) {
  for (const auto& m : window.messages())
    if (m.msg == WM_BACKEND_MESSAGE && m.wParam == BACKEND_RUN_ENDED) return true;
  return false;
}
inline bool WaitForRunEnd(const testing_support::RecordingWindow& window, int timeoutMs = 60000) {
  return capture_test::Eventually([&] { return RunEnded(window); }, timeoutMs);
}

/// A trace frame's header fields and bytes, copied out of the packed header.
struct FrameCopy {
  uint64_t number;
  uint32_t seconds, microseconds;
  uint16_t stack, kind;
  uint16_t firstProtocol;  ///< 0 for a captured frame; a reassembled datagram's protocol
  std::vector<uint8_t> bytes;
  bool operator==(const FrameCopy&) const = default;
};

inline std::vector<FrameCopy> Frames(CTrcFileReaderInterface* trace) {
  std::vector<FrameCopy> frames;
  for (uint64_t i = 0; i < trace->GetTotalFrameNumber(); ++i) {
    _SFrame* f = nullptr;
    if (trace->GetFrame(i, &f) != 0) break;
    frames.push_back({f->frameNo, f->seconds, f->microseconds, f->stackIndex, f->kind, f->firstProtocolId,
                      std::vector<uint8_t>(f->Data(), f->Data() + f->dataLength)});
  }
  return frames;
}

/// What an import left: whether the capture file opened and what was logged meanwhile.
struct ImportOutcome {
  bool opened = false;
  bool ended = false;  ///< the run reported its end (code 3)
  std::string logged;
};

/// The import of the open-session dialog, step by step: the session over the folder and its empty
/// document, initialised without a window, its import pipeline with a dialog window, the capture
/// opened through the import head; then the document saved, the run to its end, and everything
/// stopped, closed and deleted again. A file that does not open ends the import after its open.
inline ImportOutcome Import(World& world, const SessionDir& dir, const fs::path& capture) {
  ImportOutcome outcome;
  testing::internal::CaptureStderr();
  SessionInterface* session = world.Create(dir, RUN_MODE_IMPORT);
  EXPECT_NE(session, nullptr);
  if (!session) {
    outcome.logged = testing::internal::GetCapturedStderr();
    return outcome;
  }
  EXPECT_EQ(session->Init(nullptr), 0);
  testing_support::RecordingWindow dialog;
  IJexPipeLineController* pipeline = session->CreatePipeLine(2, dialog.handle());
  EXPECT_NE(pipeline, nullptr);
  if (pipeline) {
    IDataProcessorNode* head = pipeline->FindNode(component_id::IMPORT_HEAD);
    void* source = nullptr;
    uint8_t flag = 0;
    EXPECT_NE(head, nullptr);
    if (head && head->QueryInterface(CAPTURE_FILE_SOURCE_IF, &source, &flag) == 0 && source)
      outcome.opened = static_cast<ICaptureFileSource*>(source)->OpenCaptureFile(capture.c_str()) == 0;
    if (outcome.opened) {
      EXPECT_EQ(session->GetSessionFile()->Save(), 0);
      EXPECT_EQ(pipeline->Start(), 0);
      outcome.ended = WaitForRunEnd(dialog);
      pipeline->Stop();
    }
    pipeline->Release();
  }
  session->CloseTrcFile();
  session->Stop();
  EXPECT_TRUE(world.Delete(session));
  outcome.logged = testing::internal::GetCapturedStderr();
  return outcome;
}

/// A replay session of parent over dir, initialised with window as its session window, with these
/// applications handed to its pipeline, started and run to its end, then stopped. NULL when a step
/// failed.
inline SessionInterface* Replay(World& world, const SessionDir& dir, SessionInterface* parent,
                                const testing_support::RecordingWindow& window,
                                std::list<_SSessionApp*> apps = {}) {
  SessionInterface* replay = world.Create(dir, RUN_MODE_REPLAY, parent);
  if (!replay || replay->Init(window.handle()) != 0) return nullptr;
  if (!apps.empty() && replay->GetPipeLineController()->SetActivatedApps(apps) != 0) return nullptr;
  if (replay->StartReplay() != 0) return nullptr;
  const bool ended = WaitForRunEnd(window);
  EXPECT_TRUE(ended) << "the replay reports its end";
  return replay->StopReplay() == 0 && ended ? replay : nullptr;
}

/// The applications the dialog collects when the user checks every instance of the catalogue.
inline std::vector<std::unique_ptr<_SSessionApp>> CheckEverything(CSessionManager& manager) {
  std::list<_SSessionApp*>* catalogue = nullptr;
  manager.GetAvailableSessionApps(catalogue);
  std::vector<std::unique_ptr<_SSessionApp>> apps;
  if (catalogue)
    for (const _SSessionApp* app : *catalogue) apps.push_back(std::make_unique<_SSessionApp>(*app));
  return apps;
}

/// The run-applications dialog's steps: the pipeline of kind 5, the session in run mode 3 while
/// the applications' nodes are made and the document records them, the run to its end, the
/// remembered run mode back. beforeRun is called once the nodes are made.
inline testing::AssertionResult RunApplications(
    SessionInterface* saved, std::list<_SSessionApp*> chosen,
    const std::function<void()>& beforeRun = [] {}) {
  testing_support::RecordingWindow dialog;
  IJexPipeLineController* pipeline = saved->CreatePipeLine(5, dialog.handle());
  if (!pipeline) return testing::AssertionFailure() << "no pipeline";
  const _EJEX_RUN_MODE remembered = saved->GetRunMode();
  saved->SetRunMode(RUN_MODE_RUN_APPS);
  std::string failed;
  if (pipeline->SetActivatedApps(chosen) != 0 || pipeline->CreateAppNodes() != 0) {
    failed = "the applications did not start";
  } else {
    beforeRun();
    saved->GetSessionFile()->SetActivatedApps(chosen);
    EXPECT_EQ(saved->GetSessionFile()->Save(), 0);
    if (pipeline->Start() != 0)
      failed = "the pipeline did not start";
    else if (!WaitForRunEnd(dialog))
      failed = "the run did not end";
    pipeline->Stop();
  }
  pipeline->Release();
  saved->SetRunMode(remembered);
  return failed.empty() ? testing::AssertionSuccess() : testing::AssertionFailure() << failed;
}

/// The entries of a session folder that none of the patterns names; sub-folders are listed with a
/// trailing "/" and their contents are not looked at.
inline std::vector<std::string> Unexpected(const fs::path& folder, const std::vector<std::regex>& allowed) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string() + (entry.is_directory() ? "/" : "");
    bool ok = false;
    for (const std::regex& r : allowed) ok = ok || std::regex_match(name, r);
    if (!ok) left.push_back(name);
  }
  return left;
}

/// The names a session folder may hold: the document, the trace series of frames and stacks, and
/// whatever more a test allows.
inline std::vector<std::regex> SessionFiles(const SessionDir& dir, std::vector<std::string> more = {}) {
  std::vector<std::regex> allowed{
      std::regex(std::regex_replace(dir.name, std::regex("[-.]"), "\\$&") + "\\.session"),
      std::regex("JEX_TRC_.*"), std::regex("JEX_STK_.*")};
  for (const std::string& m : more) allowed.emplace_back(m);
  return allowed;
}

/// A test name made of a capture file's name.
inline std::string ParamName(const fs::path& file) {
  std::string name = file.filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace e2e
