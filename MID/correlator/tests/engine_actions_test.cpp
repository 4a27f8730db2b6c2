// The engine's network-element rows, the keys saved in a call, the walk that moves on from a
// state, and frames of a stack the rules do not name, over UDP frames of the installed stack:
// source port = message type (state 0 leads type t to state t), destination port = the call's key.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Nucleus/frame.h"
#include "correlator/calltrace.h"
#include "engine/cce.h"
#include "engine_fixture.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"
#include "testing/notice_capture.h"

using engine_fixture::CtRun;

namespace {

using Texts = std::map<std::string, std::string>;

/// A condition on an IE of the stack's protocol, with its right id.
std::string Condition(CtRun& run, uint32_t protocol, const char* para, const char* ie) {
  const uint32_t id = run.chain.Stack()->GetProtocolById(protocol)->GetCtiFile()->GetIeIdByIdentifier(ie);
  return std::string("<condition para_name=\"") + para + "\" protocol_id=\"" + std::to_string(protocol) +
         "\" ie_name=\"" + ie + "\" ie_id=\"" + std::to_string(id) + "\"/>";
}
std::string Udp(CtRun& run, const char* para, const char* ie) {
  return Condition(run, engine_fixture::kUdp, para, ie);
}
constexpr uint32_t kTcp = testing_support::default_stack::kTcp;

std::string Action(const char* name, const std::string& set = {}, const std::string& conditions = {}) {
  return std::string("<action name=\"") + name + "\" para_set_name=\"" + set + "\">" + conditions +
         "</action>";
}

/// A rule file: state 0 leads message type t to state t for every state given; a state keyed by
/// the message type has its transitions (value -> state) listed; states not given are empty.
struct StateDef {
  std::string actions;
  std::vector<std::pair<int, int>> transitions = {};
};
std::string RuleFile(CtRun& run, const std::map<int, StateDef>& states) {
  const std::string udp = std::to_string(engine_fixture::kUdp);
  const std::string key = " child_stat_key_protocol_id=\"" + udp +
                          "\" child_stat_key_ie_name=\"UDPHeader.source_port\" child_stat_key_ie_id=\"" +
                          std::to_string(run.Ie("UDPHeader.source_port")) + "\"";
  auto children = [](const std::vector<std::pair<int, int>>& transitions) {
    std::string text;
    for (auto [value, target] : transitions)
      text += "<call_child_stat stat_value=\"" + std::to_string(target) + "\"><condition values=\"" +
              std::to_string(value) + "\"/></call_child_stat>";
    return text;
  };
  std::vector<std::pair<int, int>> root;
  for (const auto& [n, def] : states) root.emplace_back(n, n);
  std::string xml = "<?xml version=\"1.0\"?>\n<rules>\n<call_stat stat_value=\"0\"" + key + ">" +
                    children(root) + "</call_stat>\n";
  for (int n = 1; n <= states.rbegin()->first; ++n) {
    auto it = states.find(n);
    xml += "<call_stat stat_value=\"" + std::to_string(n) + "\"";
    if (it != states.end() && !it->second.transitions.empty()) xml += key;
    xml += ">";
    if (it != states.end()) xml += children(it->second.transitions) + it->second.actions;
    xml += "</call_stat>\n";
  }
  return xml + "</rules>\n";
}

/// Begins a call keyed "A" by its destination port and reports that port.
std::string BeginKeyedCall(CtRun& run) {
  const std::string port = Udp(run, "Port", "UDPHeader.destination_port");
  return Action("action_begin_call") + Action("action_add_correlation_para", "A", port) +
         Action("action_report_para", "R", port);
}

/// Finds the call by the key "A" (destination port).
std::string FindByPort(CtRun& run) {
  return Action("action_do_correlation", "A", Udp(run, "Port", "UDPHeader.destination_port"));
}

struct Frame {
  uint16_t type, key;
  uint32_t seconds;
  uint32_t payload = 8;  // the UDP length is 8 more
};

/// The rows of the instance's network-element table, each without its empty columns.
std::vector<Texts> NeRows(CtRun& run) {
  std::vector<Texts> rows;
  _SCallTraceInstance* instance = nullptr;
  if (run.store->GetCallTraceInstance(run.name, &instance) != 0 || !instance->neIO) return rows;
  int count = 0;
  const _SRecordDataDef* defs = nullptr;
  if (instance->neIO->GetRecordDataDef(count, defs) != 0) return rows;
  std::vector<CAppRecordColumn*>* row = nullptr;
  for (uint64_t n = 0; instance->neIO->ReadRecord(n, row) == 0 && row != nullptr; ++n) {
    Texts& texts = rows.emplace_back();
    for (size_t i = 0; i < size_t(count) && i < row->size(); ++i) {
      const CAppRecordColumn* column = (*row)[i];
      if (column && column->GetText() && *column->GetText())
        texts[std::string(defs[i].name, strnlen(defs[i].name, sizeof defs[i].name))] = column->GetText();
    }
  }
  return rows;
}

/// The engine's network elements: element name -> its addresses.
std::map<std::string, std::vector<std::string>> Elements(CtRun& run) {
  std::map<std::string, std::vector<std::string>> out;
  std::map<std::string, CNetworkElement*>* elements = nullptr;
  if (run.store->GetNetworkElements(run.name, &elements) != 0 || elements == nullptr) return out;
  for (const auto& [name, element] : *elements)
    for (const auto& [address, same] : element->values) out[name].push_back(address);
  return out;
}

TEST(EngineNetworkElementTest, RowsListTheAddressesNewInEachMessage) {
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    std::vector<Texts> rows;
    std::map<std::string, std::vector<std::string>> elements;
  };
  const Case cases[] = {
      {"two elements new in one message: one row",
       {{1, 100, 10}},
       {{{"A", "100"}, {"B", "16"}}},
       {{"A", {"100"}}, {"B", {"16"}}}},
      {"the same addresses again: no row",
       {{1, 100, 10}, {1, 100, 11}},
       {{{"A", "100"}, {"B", "16"}}},
       {{"A", {"100"}}, {"B", {"16"}}}},
      {"one address new: a row with it alone",
       {{1, 100, 10}, {1, 101, 11}},
       {{{"A", "100"}, {"B", "16"}}, {{"A", "101"}}},
       {{"A", {"100", "101"}}, {"B", {"16"}}}},
      {"two parameters of one name with new addresses: two rows",
       {{2, 100, 10}},
       {{{"A", "100"}}, {{"A", "16"}}},
       {{"A", {"100", "16"}}}},
      {"an address seen under another name: no row, both elements list it",
       {{1, 100, 10}, {3, 100, 11}},
       {{{"A", "100"}, {"B", "16"}}},
       {{"A", {"100"}}, {"B", {"100", "16"}}}},
      {"an address named again by its first name after another: no row",
       {{1, 100, 10}, {3, 100, 11}, {1, 100, 12}, {3, 100, 13}},
       {{{"A", "100"}, {"B", "16"}}},
       {{"A", {"100"}}, {"B", {"100", "16"}}}},
      {"an IE the message lacks is skipped", {{4, 100, 10}}, {{{"A", "100"}}}, {{"A", {"100"}}}},
      {"nothing new and an IE lacking: no row",
       {{1, 100, 10}, {4, 100, 11}},
       {{{"A", "100"}, {"B", "16"}}},
       {{"A", {"100"}}, {"B", {"16"}}}},
  };
  for (const Case& c : cases) {
    CtRun run;
    ASSERT_TRUE(run.chain.Ok()) << run.chain.Error();
    const std::string port = Udp(run, "A", "UDPHeader.destination_port");
    const std::string tcp = Condition(run, kTcp, "C", "TCPHeader.destination_port");
    // No call is begun: the elements are recorded without one.
    run.WriteRules(
        RuleFile(run, {{1, {Action("action_update_ne", "N", port + Udp(run, "B", "UDPHeader.length"))}},
                       {2, {Action("action_update_ne", "N", port + Udp(run, "A", "UDPHeader.length"))}},
                       {3, {Action("action_update_ne", "N", Udp(run, "B", "UDPHeader.destination_port"))}},
                       {4, {Action("action_update_ne", "N", port + tcp)}}}));
    ASSERT_TRUE(run.Load()) << c.what;
    for (const Frame& f : c.frames) run.Frame(f.type, f.key, f.seconds, 0, f.payload);
    EXPECT_EQ(Elements(run), c.elements) << c.what;
    run.Finish();
    EXPECT_EQ(NeRows(run), c.rows) << c.what;
    EXPECT_EQ(run.store->GetCallCount(run.name), 0u) << c.what;
  }
}

/// The stored calls: per row its port, status and duration.
using Row = std::tuple<std::string, std::string, std::string>;
std::vector<Row> Rows(CtRun& run) {
  std::vector<Row> rows;
  for (uint32_t i = 0; i < run.store->GetCallCount(run.name); ++i) {
    Texts row = run.Row(i);
    rows.emplace_back(row["Port"], row["Call Status"], row["Call Duration"]);
  }
  return rows;
}

TEST(EngineSavedKeyTest, KeysSavedInTheCallAreRegisteredRemovedOrDropped) {
  // 1 begins a call keyed A by its port; 2 finds it by A and saves its UDP length as key S; 3 finds
  // it and registers the saved keys; 4 finds it by S and ends it; 5 finds it by A and removes the
  // saved keys from the index; 6 finds it and drops the saved keys; 7 saves the port (A) itself;
  // 8 finds it by A and ends it.
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"saved, registered: found by the saved key",
       {{1, 100, 10}, {2, 100, 11, 12}, {3, 100, 12}, {4, 999, 13, 12}},
       {{"100", "Successful", "3.000000"}}},
      {"saved, never registered: not found",
       {{1, 100, 10}, {2, 100, 11, 12}, {4, 999, 13, 12}},
       {{"100", "ForceClosed", "4.000000"}}},
      {"saved, dropped, registered: not found",
       {{1, 100, 10}, {2, 100, 11, 12}, {6, 100, 12}, {3, 100, 12}, {4, 999, 13, 12}},
       {{"100", "ForceClosed", "4.000000"}}},
      {"registering empties the saved keys: a later removal leaves the key",
       {{1, 100, 10}, {2, 100, 11, 12}, {3, 100, 12}, {5, 100, 12}, {4, 999, 13, 12}},
       {{"100", "Successful", "3.000000"}}},
      {"the saved copy of a registered key removed: the call is no longer found by it",
       {{1, 100, 10}, {7, 100, 11}, {5, 100, 12}, {8, 100, 13}},
       {{"100", "ForceClosed", "4.000000"}}},
      {"the same without the removal: found",
       {{1, 100, 10}, {7, 100, 11}, {8, 100, 13}},
       {{"100", "Successful", "3.000000"}}},
      {"a saved key another call registered: that call ends Duplicated",
       {{1, 100, 10},
        {1, 101, 10},
        {2, 100, 11, 12},
        {2, 101, 11, 12},
        {3, 100, 12},
        {3, 101, 13},
        {4, 999, 15, 12}},
       {{"100", "Duplicated", "3.000000"}, {"101", "Successful", "5.000000"}}},
      {"a saved key whose IE the message lacks: nothing saved",
       {{1, 100, 10}, {9, 100, 11}, {3, 100, 12}, {4, 999, 13, 12}},
       {{"100", "ForceClosed", "4.000000"}}},
  };
  for (const Case& c : cases) {
    CtRun run;
    ASSERT_TRUE(run.chain.Ok()) << run.chain.Error();
    const std::string length = Udp(run, "Len", "UDPHeader.length");
    const std::string port = Udp(run, "Port", "UDPHeader.destination_port");
    const std::string tcp = Condition(run, kTcp, "T", "TCPHeader.source_port");
    run.WriteRules(
        RuleFile(run, {{1, {BeginKeyedCall(run)}},
                       {2, {FindByPort(run) + Action("action_save_correlation_para_to_call", "S", length)}},
                       {3, {FindByPort(run) + Action("action_add_correlation_para_in_call")}},
                       {4, {Action("action_do_correlation", "S", length) + Action("action_end_call")}},
                       {5, {FindByPort(run) + Action("action_del_correlation_para_in_call")}},
                       {6, {FindByPort(run) + Action("action_clear_correlation_para")}},
                       {7, {FindByPort(run) + Action("action_save_correlation_para_to_call", "A", port)}},
                       {8, {FindByPort(run) + Action("action_end_call")}},
                       {9, {FindByPort(run) + Action("action_save_correlation_para_to_call", "S", tcp)}}}));
    ASSERT_TRUE(run.Load()) << c.what;
    for (const Frame& f : c.frames) run.Frame(f.type, f.key, f.seconds, 0, f.payload);
    run.Finish();
    EXPECT_EQ(Rows(run), c.rows) << c.what;
  }
}

// Parameters of one report set that feed the same column: the one last in the set's order
// sets it.
TEST(EngineReportTest, TheLastParameterOfAColumnThatIsPresentSetsIt) {
  CtRun probe;
  ASSERT_TRUE(probe.chain.Ok()) << probe.chain.Error();
  const bool sourceFirst = probe.Ie("UDPHeader.source_port") < probe.Ie("UDPHeader.destination_port");
  struct Case {
    const char* what;
    const char *first, *second;
    uint32_t payload;
    std::string port;
  };
  const Case cases[] = {
      {"two ports: the later one", "UDPHeader.source_port", "UDPHeader.destination_port", 8,
       sourceFirst ? "100" : "1"},
      {"two ports the other way round", "UDPHeader.destination_port", "UDPHeader.source_port", 8,
       sourceFirst ? "100" : "1"},
  };
  for (const Case& c : cases) {
    CtRun run;
    const std::string conditions = Udp(run, "Port", c.first) + Udp(run, "Port", c.second);
    run.WriteRules(
        RuleFile(run, {{1, {Action("action_begin_call") + Action("action_report_para", "R", conditions)}}}));
    ASSERT_TRUE(run.Load()) << c.what;
    run.Frame(1, 100, 10, 0, c.payload);
    run.Finish();
    ASSERT_EQ(Rows(run).size(), 1u) << c.what;
    EXPECT_EQ(std::get<0>(Rows(run)[0]), c.port) << c.what;
  }
}

/// Rules whose state 1 leads back to itself through "action_try_move_next_stat", beginning a
/// call each time it is entered; with two such actions (different sets) the walk would branch.
std::string LoopingRules(CtRun& run, bool branching) {
  std::string actions = Action("action_begin_call") +
                        Action("action_report_para", "R", Udp(run, "Port", "UDPHeader.destination_port")) +
                        Action("action_try_move_next_stat");
  if (branching)
    actions += Action("action_try_move_next_stat", "T",
                      "<condition para_name=\"t\" protocol_id=\"-1\" ie_name=\"packet_time_stamp\"/>");
  return RuleFile(run, {{1, {actions, {{1, 1}}}}});
}

TEST(EngineMoveTest, AWalkThatLeadsBackStopsAndIsReportedOnce) {
  for (bool branching : {false, true}) {
    const char* what = branching ? "branching" : "straight";
    CtRun run;
    ASSERT_TRUE(run.chain.Ok()) << run.chain.Error();
    run.WriteRules(LoopingRules(run, branching));
    ASSERT_TRUE(run.Load()) << what;
    testing_support::NoticeCapture notices;
    run.Frame(1, 100, 10);
    // The state is entered once from state 0 and once per step the walk may take.
    const uint32_t perMessage = CCCE::kMaxMoves + 1;
    EXPECT_EQ(uint32_t(run.store->GetActiveCallCount(run.name)), perMessage) << what;
    run.Frame(1, 101, 11);
    EXPECT_EQ(uint32_t(run.store->GetActiveCallCount(run.name)), 2 * perMessage) << what;
    ASSERT_EQ(notices.Texts().size(), 1u) << what;
    EXPECT_NE(notices.Texts()[0].find("action_try_move_next_stat"), std::string::npos) << notices.Texts()[0];
    run.Finish();
    EXPECT_EQ(run.store->GetCallCount(run.name), 2 * perMessage) << what;
  }
}

TEST(EngineMoveTest, ACallEndedBeforeTheWalkMovesOnTakesNoNewKey) {
  // 2 finds the call, ends it and moves on to 3, which registers the key again: the ended call is
  // handed to the store (and freed once written), so the index must not lead to it.
  CtRun run;
  ASSERT_TRUE(run.chain.Ok()) << run.chain.Error();
  const std::string port = Udp(run, "Port", "UDPHeader.destination_port");
  run.WriteRules(RuleFile(
      run,
      {{1, {BeginKeyedCall(run)}},
       {2, {FindByPort(run) + Action("action_end_call") + Action("action_try_move_next_stat"), {{2, 3}}}},
       {3, {Action("action_add_correlation_para", "A", port)}},
       {4, {FindByPort(run) + Action("action_report_para", "R", port) + Action("action_end_call")}},
       {5, {FindByPort(run) + Action("action_save_correlation_para_to_call", "A", port)}},
       {6, {FindByPort(run) + Action("action_end_call") + Action("action_try_move_next_stat"), {{6, 7}}}},
       {7, {Action("action_add_correlation_para_in_call")}}}));
  ASSERT_TRUE(run.Load());
  run.Frame(1, 100, 10);
  run.Frame(2, 100, 11);
  // The writer stores the ended call and lets it go.
  run.store->Stop();
  run.store->Start();
  run.Frame(4, 100, 12);  // finds no call
  run.Frame(1, 100, 13);  // a new call with the key: nothing to end as Duplicated
  run.Frame(5, 100, 14);
  run.Frame(6, 100, 15);
  run.store->Stop();
  run.store->Start();
  run.Frame(4, 100, 16);
  run.Frame(1, 100, 17);
  run.Finish();
  EXPECT_EQ(Rows(run), (std::vector<Row>{{"100", "Successful", "1.000000"},
                                         {"100", "Successful", "2.000000"},
                                         {"100", "ForceClosed", "1.000000"}}));
}

/// Relabels the frames it passes as decoded with the session's second stack.
class OtherStack : public CPipeLineNodeBase {
 public:
  int ProcessMessage(CJEXMessage* msg) override {
    auto* pipe = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
    if (_SFrame* frame = PipeLineMsgFrame(pipe); frame && relabel.count(uint64_t{frame->frameNo}))
      frame->stackIndex = 1;
    return PassOn(msg);
  }
  std::set<uint64_t> relabel;  // frame numbers
};

TEST(EngineStackTest, FramesOfAnotherStackAreIgnored) {
  CtRun run;
  ASSERT_TRUE(run.chain.Ok()) << run.chain.Error();
  run.WriteRules(
      RuleFile(run, {{1, {BeginKeyedCall(run)}}, {2, {FindByPort(run) + Action("action_end_call")}}}));
  OtherStack other;
  other.relabel = {1, 2, 4};
  run.chain.Append(&other);
  ASSERT_TRUE(run.Load());
  run.Frame(1, 100, 10);
  run.Frame(2, 100, 11);  // would end the call
  run.Frame(1, 101, 12);  // would begin one
  run.Frame(2, 100, 13);
  run.Frame(1, 102, 14);
  run.Finish();
  EXPECT_EQ(Rows(run), (std::vector<Row>{{"100", "Successful", "3.000000"}}));
  EXPECT_EQ(run.recorder.framesSeen, 5) << "every frame is passed on";
}

}  // namespace
