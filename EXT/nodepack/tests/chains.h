#pragma once

// The live and replay pipelines as a session builds them, run by a pipeline controller: the
// module's head and decoder node, exportkit's tail and a FrameTap at the end.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/winmessages.h"
#include "dissector/stkmanager.h"
#include "exportkit/factories.h"
#include "nodepack/replayparent.h"
#include "nodepack_fixture.h"
#include "testing/recording_window.h"
#include "testing/xml_startup.h"

namespace nodepack_test {

/// The shipped stack of the installation tree, bound to the installed reassembly module.
inline CStk* ShippedStack() {
  testing_support::StartXml();
  return CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
}

struct ChainRun {
  std::vector<Seen> seen;                                  ///< what reached the end of the chain, in order
  std::vector<testing_support::RecordedMessage> messages;  ///< what the progress window got
};

/// The three nodes of a chain behind the head, each Init-ed and appended, then a FrameTap.
inline FrameTap* AppendDecoderTailAndTap(CJexPipeLineController& controller, SessionInterface& session,
                                         HWND window) {
  for (IDataProcessorNode* node : {MakeNode(component_id::LIVE_SECOND), CreateInstance_D493279E66FE4A94()}) {
    EXPECT_NE(node, nullptr);
    node->Init(&session, window);
    controller.AddNode(node);
  }
  auto* tap = new FrameTap;
  controller.AddNode(tap);
  return tap;
}

/// The live pipeline in queue mode over frame records, queued as the capture side queues them.
/// Every frame message is back to the queuing side's own reference afterwards.
inline ChainRun RunLive(TraceSession& live, const std::vector<std::vector<uint8_t>>& records) {
  testing_support::RecordingWindow window;
  auto* controller = new CJexPipeLineController(window.handle(), 4, &live.session);
  IDataProcessorNode* head = MakeNode(component_id::LIVE_HEAD);
  EXPECT_NE(head, nullptr);
  head->Init(&live.session, window.handle());
  controller->AddNode(head);
  FrameTap* tap = AppendDecoderTailAndTap(*controller, live.session, window.handle());
  controller->SetQueueMode(true);
  EXPECT_EQ(controller->StartTask(), 0);
  std::vector<CJEXMessage*> frames;
  for (const auto& record : records) {
    LiveFrame frame(record);
    frame.inner->addRef();  // the queue's reference; the test keeps the first
    frames.push_back(frame.inner);
    controller->putq(frame.inner);
  }
  controller->Stop();
  ChainRun run{tap->TakeSeen(), window.messages()};
  controller->Release();  // with the nodes
  for (CJEXMessage* frame : frames) {
    EXPECT_EQ(frame->refCount(), 1);
    frame->release();
  }
  return run;
}

/// The replay pipeline of `replay` over `parent`, run until the controller posts the end of the run.
inline ChainRun RunReplay(TraceSession& replay, SessionInterface* parent) {
  testing_support::RecordingWindow window;
  auto* controller = new CJexPipeLineController(window.handle(), 3, &replay.session);
  IDataProcessorNode* head = MakeNode(component_id::REPLAY_HEAD);
  EXPECT_NE(head, nullptr);
  head->Init(&replay.session, window.handle());
  controller->AddNode(head);
  head->SetPipeLineController(controller);
  void* parentIf = nullptr;
  uint8_t flag = 0;
  EXPECT_EQ(head->QueryInterface(component_id::REPLAY_PARENT, &parentIf, &flag), 0);
  static_cast<IReplayParent*>(parentIf)->SetParentSession(parent);
  FrameTap* tap = AppendDecoderTailAndTap(*controller, replay.session, window.handle());
  EXPECT_EQ(controller->StartTask(), 0);
  const auto ended = [&] {
    for (const auto& m : window.messages())
      if (m.msg == WM_BACKEND_MESSAGE && m.wParam == BACKEND_RUN_ENDED) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(ended());
  controller->Stop();
  ChainRun run{tap->TakeSeen(), {}};
  for (const auto& m : window.messages())
    if (m.msg == WM_BACKEND_MESSAGE) run.messages.push_back(m);
  controller->Release();
  return run;
}

}  // namespace nodepack_test
