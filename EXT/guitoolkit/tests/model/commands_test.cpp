/*
 * Checks how a command id finds its handler along an ordered list of CCmdTarget objects. The tests
 * register handlers, pass the list to commands::Execute to run the command and to commands::Update
 * to get its state, then compare the results with what the handlers recorded. Execute reports
 * whether a target handled the id, while Update yields a CCmdUI, so running a command and showing
 * its state are looked up separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guitoolkit/cmdtarget.h"

namespace {

// The four targets of a frame's route, each writing what it ran into one log.
struct Route {
  CCmdTarget view, document, frame, app;
  std::vector<std::string> log;

  // The order here is the search order, so the view is asked first and the application last.
  std::vector<CCmdTarget*> targets() { return {&view, &document, &frame, &app}; }
  CCmdTarget::Handler Logs(std::string who) {
    // The handler keeps a pointer to this Route, so the Route must neither move nor die while its
    // targets can still run it.
    return [this, who] { log.push_back(who); };
  }
};

TEST(CommandRouting, TheFirstTargetThatHandlesACommandRunsIt) {
  struct Case {
    const char* shows;
    std::vector<const char*> handledBy;  // of view, document, frame, app
    const char* runs;                    // nullptr: nobody, the command is disabled
  };
  const Case cases[] = {
      {"the view before the rest", {"view", "document", "frame", "app"}, "view"},
      {"the document before frame and application", {"document", "frame", "app"}, "document"},
      {"the frame before the application", {"frame", "app"}, "frame"},
      {"the application last", {"app"}, "app"},
      {"nobody", {}, nullptr},
  };
  for (const Case& c : cases) {
    Route route;
    for (const char* who : c.handledBy) {
      std::string name = who;
      // A name that matches none of the first three falls through to the application.
      CCmdTarget& target = name == "view"       ? route.view
                           : name == "document" ? route.document
                           : name == "frame"    ? route.frame
                                                : route.app;
      target.OnCommand(100, route.Logs(name));
    }
    auto targets = route.targets();
    EXPECT_EQ(commands::Execute(targets, 100), c.runs != nullptr) << c.shows;
    // For the row handled by frame and app the log must be exactly {"frame"}: the search stops
    // there and the application's handler does not run as well.
    EXPECT_EQ(route.log, c.runs ? std::vector<std::string>{c.runs} : std::vector<std::string>{}) << c.shows;
    EXPECT_EQ(commands::Update(targets, 100).enabled(), c.runs != nullptr) << c.shows;
  }
}

TEST(CommandRouting, AStateHandlerDecidesWhereverTheCommandRuns) {
  Route route;
  route.view.OnUpdateCommand(7, [](CCmdUI& ui) {
    ui.Enable(false);
    ui.SetCheck(1);
  });
  // The view has only a state handler for 7, so Execute passes it by and runs the application's
  // handler, although Update takes its answer from the view.
  route.app.OnCommand(7, route.Logs("app"));
  auto targets = route.targets();
  CCmdUI ui = commands::Update(targets, 7);
  EXPECT_FALSE(ui.enabled());
  EXPECT_EQ(ui.check(), 1);
  EXPECT_TRUE(commands::Execute(targets, 7)) << "a state handler does not swallow the command";
  EXPECT_EQ(route.log, std::vector<std::string>{"app"});

  // Registered before or after the handler, in the same target: the state handler decides.
  CCmdTarget one;
  one.OnUpdateCommand(8, [](CCmdUI& ui) { ui.SetText("eight"); });
  one.OnCommand(8, [] {});
  CCmdTarget* single[] = {&one};
  EXPECT_EQ(commands::Update(single, 8).text(), "eight");
}

TEST(CommandRouting, NullTargetsAreSkippedAndLaterRegistrationsWin) {
  Route route;
  route.document.OnCommand(5, route.Logs("first"));
  route.document.OnCommand(5, route.Logs("second"));
  // One null stands before the handling target and one after it.
  std::vector<CCmdTarget*> targets = {nullptr, &route.document, nullptr};
  EXPECT_TRUE(commands::Execute(targets, 5));
  // The second registration replaces the first; if both were kept the log would hold two entries.
  EXPECT_EQ(route.log, std::vector<std::string>{"second"});
}

TEST(CommandRouting, ARangeHandlerIsGivenTheCommandsId) {
  CCmdTarget app;
  std::vector<UINT> ran;
  app.OnCommandRange(
      57616, 57631, [&](UINT id) { ran.push_back(id); }, [](CCmdUI& ui) { ui.Enable(ui.m_nID < 57618); });
  CCmdTarget* targets[] = {&app};
  EXPECT_TRUE(commands::Execute(targets, 57617));
  // 57632 is one past the end of the range, so nobody handles it and nothing is added to ran.
  EXPECT_FALSE(commands::Execute(targets, 57632));
  EXPECT_EQ(ran, std::vector<UINT>{57617});
  EXPECT_TRUE(commands::Update(targets, 57617).enabled());
  // The range shares one state handler that judges by m_nID: 57617 is below 57618 and enabled,
  // 57620 is not.
  EXPECT_FALSE(commands::Update(targets, 57620).enabled());
}

TEST(CommandRouting, AHandlerMayRegisterFurtherCommandsWhileItRuns) {
  CCmdTarget target;
  int runs = 0;
  target.OnCommand(1, [&] {
    ++runs;
    // Adds 190 registrations to the target whose handler is still running. The lambda goes on
    // using its captures after each one, so growing the target's storage must not destroy the
    // running handler.
    for (UINT id = 10; id < 200; ++id) target.OnCommand(id, [] {});
  });
  CCmdTarget* targets[] = {&target};
  EXPECT_TRUE(commands::Execute(targets, 1));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(commands::Update(targets, 150).enabled());
}

}  // namespace
