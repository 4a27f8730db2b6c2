// The call-trace rules, the correlation engine and the call node over UDP frames of the
// installed stack: source port = message type, destination port = the call's key.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/ruledefs.h"
#include "engine_fixture.h"
#include "testing/notice_capture.h"

using engine_fixture::CtRun;
using engine_fixture::RecordingNode;

namespace {

/// Rules over the toy protocol. State 0 picks the state by message type: 1 begins a call keyed
/// by its destination port and reports its length, 2 correlates, 3 correlates, ends and reports,
/// 4 correlates and marks the call failed, 6 begins a call with an existing key and ends it.
std::string ToyRules(CtRun& run, const std::string& extraState0 = {}) {
  const std::string udp = std::to_string(engine_fixture::kUdp);
  // The IE id is looked up in the installed stack by the IE's name, so the rules hold whatever ids
  // that stack gives out.
  auto cond = [&](const char* para, const char* ie) {
    return std::string("<condition para_name=\"") + para + "\" protocol_id=\"" + udp + "\" ie_name=\"" + ie +
           "\" ie_id=\"" + std::to_string(run.Ie(ie)) + "\"/>";
  };
  const std::string key = cond("Port", "UDPHeader.destination_port");
  // The second condition has protocol_id -1 and no ie_id: its value is the packet's time stamp and
  // not an IE of a protocol. States 1 and 3 both use this set, so an ended call reports twice.
  const std::string report =
      "<action name=\"action_report_para\" para_set_name=\"R\">" + cond("Len", "UDPHeader.length") +
      "<condition para_name=\"Seen\" protocol_id=\"-1\" ie_name=\"packet_time_stamp\"/></action>";
  auto state = [&](int n, const std::string& actions) {
    return "<call_stat stat_value=\"" + std::to_string(n) + "\">" + actions + "</call_stat>";
  };
  // Registering and finding share the set name A and the same port condition. A call that state 1
  // registers under port 100 is therefore the one that states 2, 3 and 4 find for a frame to port
  // 100.
  auto corr = [&](const char* action) {
    return std::string("<action name=\"") + action + "\" para_set_name=\"A\">" + key + "</action>";
  };
  std::string children;
  // Type 5 is left out on purpose of the tests below: a frame of that type finds no transition,
  // touches no call and only moves the time on.
  for (int t : {1, 2, 3, 4, 6}) {
    children += "<call_child_stat stat_value=\"" + std::to_string(t) + "\"><condition values=\"" +
                std::to_string(t) + "\"/></call_child_stat>";
  }
  // States 3 and 6 list action_end_call first, yet the tests expect the call to be found, or begun
  // and registered, before it is ended. The place of an action in the text must therefore not
  // decide when it runs. State 5 is empty but has to be there, because the reader refuses a file
  // whose state numbers have a gap.
  return "<?xml version=\"1.0\"?><rules>\n<call_stat stat_value=\"0\" child_stat_key_protocol_id=\"" + udp +
         "\" child_stat_key_ie_name=\"UDPHeader.source_port\" child_stat_key_ie_id=\"" +
         std::to_string(run.Ie("UDPHeader.source_port")) + "\">" + children + extraState0 + "</call_stat>\n" +
         state(1, "<action name=\"action_begin_call\"/>" + corr("action_add_correlation_para") + report) +
         "\n" + state(2, corr("action_do_correlation")) + "\n" +
         state(3, "<action name=\"action_end_call\"/>" + corr("action_do_correlation") + report) + "\n" +
         state(4, corr("action_do_correlation") + "<action name=\"action_mark_call_as_failure\"/>") + "\n" +
         state(5, "") + "\n" +
         state(6, "<action name=\"action_end_call\"/>" + corr("action_add_correlation_para") +
                      "<action name=\"action_begin_call\"/>") +
         "\n</rules>\n";
}

// There is no payload size here, so the frames get the 8 bytes that CtRun::Frame defaults to,
// which makes a UDP length of 16.
struct Frame {
  uint16_t type, key;
  uint32_t seconds, micro;
};

struct EngineCase {
  const char* what;
  // Fed in this order, with times that do not run backwards, since durations, ticks and timeouts
  // are all taken from the frame times.
  std::vector<Frame> frames;
  /// Per stored row: its key (destination port), status and duration text.
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  /// Call ID of each internal id, in the call-id index.
  std::vector<uint32_t> index;
};

class EngineTest : public ::testing::TestWithParam<EngineCase> {};

// Feeds the frames, finishes the run and then compares the stored rows and the call-id index.
// Finish has to come before the rows are read: it closes the calls still open and waits for the
// writer.
TEST_P(EngineTest, CallsEndWithTheirIdsStatusesAndDurations) {
  const EngineCase& c = GetParam();
  CtRun run;
  ASSERT_TRUE(run.chain.Ok()) << run.chain.Error();
  run.WriteRules(ToyRules(run));
  ASSERT_TRUE(run.Load());
  for (const Frame& f : c.frames) run.Frame(f.type, f.key, f.seconds, f.micro);
  run.Finish();
  // Must stop the test on a mismatch, because the loop below reads one row for each expected one.
  ASSERT_EQ(run.store->GetCallCount(run.name), c.rows.size());
  for (uint32_t i = 0; i < c.rows.size(); ++i) {
    auto row = run.Row(i);
    // Call IDs follow the order in which calls end, so the ID equals the row number.
    EXPECT_EQ(row["Call ID"], std::to_string(i)) << c.what;
    EXPECT_EQ(row["Call Status"], std::get<1>(c.rows[i])) << c.what << " row " << i;
    EXPECT_EQ(row["Call Duration"], std::get<2>(c.rows[i])) << c.what << " row " << i;
    // The first text of an expected row is compared with the reported length, which is 8 header
    // bytes and 8 payload bytes: "16".
    EXPECT_EQ(row["Len"], std::get<0>(c.rows[i])) << c.what << " row " << i;
  }
  // Internal ids follow the order in which calls begin. In the first case the call to port 100
  // begins first and ends last, so internal id 0 leads to Call ID 2, and the index reads 2, 0, 1.
  for (uint32_t id = 0; id < c.index.size(); ++id) {
    ICall* call = run.store->GetCallByInternalId(run.name, id);
    ASSERT_NE(call, nullptr) << c.what << " internal id " << id;
    EXPECT_EQ(call->GetCallId(), c.index[id]) << c.what << " internal id " << id;
  }
}

// The durations come from the frame times. The timeout runs from 90.5 to the tick at 100, giving
// 9.5. A call open at the end closes one second after the last tick, 96 - 90.5 = 5.5, or without a
// tick one second after the latest frame, 91.7 - 90.5 = 1.2. The tests are named by index because
// gtest allows only letters, digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineTest,
    ::testing::Values(EngineCase{"A, B, C begun and ended B, C, A",
                                 {{1, 100, 10, 0},
                                  {1, 101, 11, 0},
                                  {1, 102, 12, 0},
                                  {3, 101, 13, 0},
                                  {3, 102, 14, 0},
                                  {3, 100, 15, 500000}},
                                 {{"16", "Successful", "2.000000"},
                                  {"16", "Successful", "2.000000"},
                                  {"16", "Successful", "5.500000"}},
                                 {2, 0, 1}},
                      EngineCase{"a second call with the same key ends the first as Duplicated",
                                 {{1, 100, 10, 0}, {1, 100, 11, 0}},
                                 {{"16", "Duplicated", "1.000000"}, {"16", "ForceClosed", "1.000000"}},
                                 {0, 1}},
                      EngineCase{"failed, then ended: Successful",
                                 {{1, 100, 10, 0}, {4, 100, 11, 0}, {3, 100, 12, 0}},
                                 {{"16", "Successful", "2.000000"}},
                                 {0}},
                      EngineCase{"idle for ten seconds: Timeout at the tick, its duration to the tick",
                                 {{1, 100, 90, 500000}, {5, 1, 100, 0}},
                                 {{"16", "Timeout", "9.500000"}},
                                 {0}},
                      EngineCase{"open at the end: ForceClosed, one second after the last tick",
                                 {{1, 100, 90, 500000}, {5, 1, 95, 0}},
                                 {{"16", "ForceClosed", "5.500000"}},
                                 {0}},
                      EngineCase{"open at the end before any tick: one second after the latest frame",
                                 {{1, 100, 90, 500000}, {5, 1, 90, 700000}},
                                 {{"16", "ForceClosed", "1.200000"}},
                                 {0}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace

namespace {

using Seen = RecordingNode::Seen;

// Checks that no ended call is lost when one frame ends several, as a message hands over one call
// at a time.
TEST(CallNodeTest, EveryEndedCallReachesTheNextNode) {
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    std::vector<Seen> seen;  // after the frames, before Stop
    uint64_t calls;
  };
  // In the first case the type 6 frame begins a second call on port 100. Registering its key ends
  // call 0 as Duplicated, then the new call 1 ends too: call 0 goes ahead in a message of kind 4
  // and call 1 travels with the frame. In the second case the frame at 20 s finds three calls idle
  // for about 19 s; they go ahead one by one and the frame itself carries none, shown as -1.
  const Case cases[] = {
      {"two calls ended in one step: kind 4 with the first, the frame with the second",
       {{1, 100, 10, 0}, {6, 100, 10, 1}},
       {{1, -1}, {4, 0}, {1, 1}},
       2},
      {"three calls timed out at a tick: kind 4 three times, then the frame",
       {{1, 100, 1, 0}, {1, 101, 1, 1}, {1, 102, 1, 2}, {5, 1, 20, 0}},
       {{1, -1}, {1, -1}, {1, -1}, {4, 0}, {4, 1}, {4, 2}, {1, -1}},
       3},
  };
  for (const Case& c : cases) {
    CtRun run;
    run.WriteRules(ToyRules(run));
    ASSERT_TRUE(run.Load()) << c.what;
    for (const Frame& f : c.frames) run.Frame(f.type, f.key, f.seconds, f.micro);
    // Compared before Finish, because stopping the chain can send further messages to the
    // recorder.
    EXPECT_EQ(run.recorder.seen, c.seen) << c.what;
    run.Finish();
    EXPECT_EQ(run.store->GetCallCount(run.name), c.calls) << c.what;
  }
}

TEST(CallNodeTest, StopForceClosesOpenCallsAndShowsEach) {
  CtRun run;
  run.WriteRules(ToyRules(run));
  ASSERT_TRUE(run.Load());
  run.Frame(1, 100, 10);
  run.Frame(1, 101, 10, 5);
  // The count takes in calls that are still open: neither of the two has ended yet.
  EXPECT_EQ(run.store->GetCallCount(run.name), 2u);
  run.Finish();
  // Each call closed by the stop gets a kind 4 message of its own, in the order the calls began.
  // The recorder sees them because Finish ends the chain before it stops the store.
  EXPECT_EQ(run.recorder.seen, (std::vector<Seen>{{1, -1}, {1, -1}, {4, 0}, {4, 1}}));
  EXPECT_EQ(run.Row(0)["Call Status"], "ForceClosed");
  EXPECT_EQ(run.Row(1)["Call Status"], "ForceClosed");
}

TEST(CallNodeTest, InterfacesAndLoading) {
  CtRun run;
  // Both outputs start with values other than the expected ones, so the checks show that a refused
  // query resets them.
  void* out = &run;
  uint8_t flag = 1;
  // The same id with its upper and lower 32 bits exchanged, which the node must not accept as its
  // own.
  const uint64_t swapped = component_id::CALL_NODE << 32 | component_id::CALL_NODE >> 32;
  EXPECT_EQ(run.node->QueryInterface(swapped, &out, &flag), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(flag, 0);
  run.WriteRules(ToyRules(run));
  ICCE* engine = run.calls->LoadCallTraceInstance(run.name);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(run.calls->LoadCallTraceInstance(run.name), nullptr) << "a loaded name";
  EXPECT_EQ(run.calls->AddChildNode(engine), 0);
  // Adding the same engine again is refused and leaves the list of children at one.
  EXPECT_EQ(run.calls->AddChildNode(engine), -1);
  EXPECT_EQ(run.calls->GetChildNodes()->size(), 1u);
}

/// Rules that the reader refuses, with the text and the line of the refusal.
TEST(RuleReaderTest, BadRuleFilesAreRefusedWithFileAndLine) {
  struct Case {
    const char* what;
    std::string xml;  // "$K" stands for the UDP key attributes of a state
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"not well-formed", "<r>\n<call_stat stat_value=\"0\">\n</r>", "not well-formed", 3},
      {"no call_stat", "<r>\n<other/>\n</r>", "no call_stat", 1},
      {"a state no call_stat fills",
       "<r>\n<call_stat stat_value=\"0\"/>\n<call_stat stat_value=\"0\"/>\n</r>",
       "no call_stat has stat_value 1", 1},
      {"a longer name counted as a state", "<r>\n<call_stat stat_value=\"0\"/>\n<call_stat_x/>\n</r>",
       "no call_stat has stat_value 1", 1},
      {"a transition outside the states",
       "<r>\n<call_stat stat_value=\"0\" $K>\n<call_child_stat stat_value=\"5\"/>\n</call_stat>\n</r>",
       "outside 0..0", 3},
      {"a protocol the stack lacks",
       "<r>\n<call_stat stat_value=\"0\">\n<action name=\"action_report_para\">\n<condition "
       "protocol_id=\"99\" "
       "ie_name=\"x\"/>\n</action>\n</call_stat>\n</r>",
       "not in the session's stack", 4},
      {"a number transition on a compound key",
       "<r>\n<call_stat stat_value=\"0\" child_stat_key_protocol_id=\"3\" "
       "child_stat_key_ie_name=\"UDPHeader\">\n"
       "<call_child_stat stat_value=\"0\"><condition values=\"1\"/></call_child_stat>\n</call_stat>\n</r>",
       "holds no number", 3},
      {"no column for the call table", "<r>\n<call_stat stat_value=\"0\"/>\n</r>", "no column", 1},
  };
  for (const Case& c : cases) {
    CtRun run;
    std::string xml = c.xml;
    // Only the first "$K" is replaced, so a case may hold it once.
    if (auto at = xml.find("$K"); at != std::string::npos)
      xml.replace(at, 2, "child_stat_key_protocol_id=\"3\" child_stat_key_ie_name=\"UDPHeader.source_port\"");
    run.WriteRules(xml);
    testing_support::NoticeCapture notices;
    EXPECT_EQ(run.calls->LoadCallTraceInstance(run.name), nullptr) << c.what;
    const std::string expected = run.RulePath(run.name) + ":" + std::to_string(c.line) + ": ";
    // The refusal is looked for in the last notice; the check for an empty list has to come first,
    // as back() needs an element.
    const auto texts = notices.Texts();
    ASSERT_FALSE(texts.empty()) << c.what;
    EXPECT_NE(texts.back().find(expected), std::string::npos) << c.what << ": " << texts.back();
    EXPECT_NE(texts.back().find(c.message), std::string::npos) << c.what << ": " << texts.back();
  }
}

TEST(RuleReaderTest, WrongIeIdIsLoggedAndCorrected) {
  CtRun run;
  std::string xml = ToyRules(run);
  const std::string right = "ie_id=\"" + std::to_string(run.Ie("UDPHeader.length")) + "\"";
  // Changes only the first match, the length condition in state 1. State 3 keeps the right id,
  // which is why the log is expected to hold exactly one line.
  xml.replace(xml.find(right), right.size(), "ie_id=\"77\"");
  run.WriteRules(xml);
  ASSERT_TRUE(run.Load());
  // CtRun points TALVEX_STATE_DIR at this folder, so the log belongs to this run alone.
  std::ifstream log(run.dir.path() / "state" / "ct.txt");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(text.str(),
            "protocol name: UDP,configured ie name: UDPHeader.length,configured ie id: 77,actual ie id:  " +
                std::to_string(run.Ie("UDPHeader.length")) + "\n");
  // Type 1 leads to state 1, whose condition was changed, so the reported length depends on the
  // correction.
  run.Frame(1, 100, 10);
  run.Finish();
  EXPECT_EQ(run.Row(0)["Len"], "16") << "the corrected id is used";
}

// The first name is longer than file systems allow for one file, the second would lead out of the
// rule folder. Each refusal gives one notice.
TEST(RuleReaderTest, InstanceNameThatCannotBeAFileNameIsRefused) {
  CtRun run;
  testing_support::NoticeCapture notices;
  EXPECT_EQ(run.calls->LoadCallTraceInstance(std::string(1100, 'a')), nullptr);
  EXPECT_EQ(run.calls->LoadCallTraceInstance("../toy"), nullptr);
  EXPECT_EQ(notices.Texts().size(), 2u);
}

// One thread queries the store the way a view does while the test thread feeds frames that begin,
// end and duplicate calls.
TEST(CallStoreStressTest, ViewsQueryWhileCallsAreMade) {
  CtRun run;
  // Has to be set before Load, which decides there whether the recorder joins the chain.
  run.withRecorder = false;
  run.WriteRules(ToyRules(run));
  ASSERT_TRUE(run.Load());
  std::atomic<bool> done{false};
  // The thread uses run and done by reference, so it must be joined before either goes away. Do
  // not put an ASSERT between here and the join: its early return would destroy a joinable thread,
  // which terminates the program.
  std::thread gui([&] {
    while (!done.load()) {
      const uint64_t count = run.store->GetCallCount(run.name);
      for (uint32_t i = 0; i < count; ++i)
        if (ICall* call = run.store->GetCall(run.name, i)) {
          std::map<std::string, std::string> texts;
          call->GetColumnTexts(texts);
        }
      std::map<std::string, CNetworkElement*>* elements = nullptr;
      run.store->GetNetworkElements(run.name, &elements);
      run.store->GetActiveCallCount(run.name);
    }
  });
  // The 50 ports repeat, so a call left open is ended as Duplicated when its port comes round
  // again: the call of i = 1 on port 1001 ends at i = 51. Every third call is ended right after it
  // begins. Each type 1 frame begins exactly one call and type 3 begins none, hence 300 in the
  // end.
  for (uint16_t i = 0; i < 300; ++i) {
    run.Frame(1, uint16_t(1000 + i % 50), 10 + i / 20, i);
    if (i % 3 == 0) run.Frame(3, uint16_t(1000 + i % 50), 10 + i / 20, i + 1);
  }
  // The queries must be over before Finish stops the store.
  done = true;
  gui.join();
  run.Finish();
  EXPECT_EQ(run.store->GetCallCount(run.name), 300u);
}

}  // namespace
