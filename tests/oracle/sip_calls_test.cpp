// The call oracle: the shipped SIP call-trace rules, run over sip-calls.pcap through the decoding
// chain and the call node, give the calls that tshark's per-frame SIP fields describe. tshark's
// rows are grouped by Call-ID here into the dialogs the rules are meant to follow: an INVITE of a
// Call-ID without an open call begins one; later requests and responses of that Call-ID join it;
// the first 2xx to its INVITE answers it; a 2xx to a BYE ends it Successful; a 3xx-6xx to its
// INVITE before an answer ends it Failed; one still open at the end is ForceClosed. tshark's SIP
// statistics must count the same INVITEs, BYEs and 3xx-6xx codes as the calls' frames hold, and
// the call tables read back in a session opened for viewing give the same calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "recordstore/recordcolumn.h"
#include "testing/captures.h"
#include "testing/frame_record.h"
#include "testing/gtest/oracle_inputs.h"
#include "testing/tshark.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCapture = fs::path(TALVEX_TEST_DATA) / "sip-calls.pcap";

/// One call as the oracle compares it.
struct CallView {
  std::string callId, from, to, finalResponse, status;
  std::vector<uint64_t> frames;  ///< numbered from 0
  bool operator==(const CallView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CallView& c) {
  out << "{" << c.callId << " | " << c.from << " | " << c.to << " | final " << c.finalResponse << " | "
      << c.status << " | frames";
  for (uint64_t f : c.frames) out << " " << f;
  return out << "}";
}

/// tshark's SIP fields of one frame.
struct SipRow {
  uint64_t frame;  ///< numbered from 0
  std::string callId, cseqMethod, method, status, from, to;
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (true) {
    const auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

std::vector<SipRow> TsharkSipRows(std::string& error) {
  const testing_support::TsharkRun run =
      testing_support::RunTshark({"-r", kCapture.string(), "-Y", "sip && ip && udp", "-T", "fields",
                                  "-e", "frame.number",    "-e", "sip.Call-ID",      "-e", "sip.CSeq.method",
                                  "-e", "sip.Method",      "-e", "sip.Status-Code",  "-e", "sip.From",
                                  "-e", "sip.To"});
  std::vector<SipRow> rows;
  if (!run.ok) {
    error = run.error;
    return rows;
  }
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> f = SplitTabs(line);
    if (f.size() != 7) {
      error = "a row of " + std::to_string(f.size()) + " fields: " + line;
      return {};
    }
    rows.push_back({std::stoull(f[0]) - 1, f[1], f[2], f[3], f[4], f[5], f[6]});
  }
  return rows;
}

/// A From or To header value without its tag: the address the call's columns show.
std::string Address(const std::string& value) { return value.substr(0, value.find(";tag=")); }

/// The dialogs of tshark's rows, in the order in which the rules end them (the calls still open
/// at the end in the order they began).
std::vector<CallView> ExpectedCalls(const std::vector<SipRow>& rows) {
  struct Open {
    CallView view;
    bool answered = false;
  };
  std::vector<CallView> ended;
  std::vector<Open> open;
  auto find = [&](const std::string& id) {
    for (auto it = open.begin(); it != open.end(); ++it)
      if (it->view.callId == id) return it;
    return open.end();
  };
  const std::vector<std::string> joining = {"INVITE", "ACK", "BYE", "CANCEL", "PRACK", "INFO", "UPDATE"};
  for (const SipRow& r : rows) {
    auto call = find(r.callId);
    if (r.method == "INVITE" && call == open.end()) {
      open.push_back({{r.callId, Address(r.from), Address(r.to), "", "Active", {r.frame}}});
      continue;
    }
    if (call == open.end()) continue;
    const bool request = !r.method.empty();
    if (request && std::find(joining.begin(), joining.end(), r.method) == joining.end()) continue;
    call->view.frames.push_back(r.frame);
    if (request) continue;
    const int code = std::stoi(r.status);
    std::string end;
    if (r.cseqMethod == "INVITE" && !call->answered && code >= 200) {
      call->view.finalResponse = r.status;
      if (code < 300)
        call->answered = true;
      else
        end = "Failed";
    } else if (r.cseqMethod == "BYE" && code >= 200 && code < 300) {
      end = "Successful";
    }
    if (!end.empty()) {
      call->view.status = end;
      ended.push_back(call->view);
      open.erase(call);
    }
  }
  for (Open& o : open) {
    o.view.status = "ForceClosed";
    ended.push_back(o.view);
  }
  return ended;
}

/// The calls of the store, by Call ID.
std::vector<CallView> StoredCalls(ICallIO& store) {
  std::vector<CallView> calls;
  const uint64_t count = store.GetCallCount("SIP");
  for (uint32_t i = 0; i < count; ++i) {
    ICall* call = store.GetCall("SIP", i);
    if (call == nullptr) break;
    std::map<std::string, std::string> texts;
    call->GetColumnTexts(texts);
    // The final response's code is the column's number; its text is the code's name.
    std::map<std::string, CAppRecordColumn*> columns;
    call->GetRecordColumns(columns);
    const CAppRecordColumn* final = columns["Final Response"];
    const std::string code = final && final->IsPresent() ? std::to_string(final->GetValue().i64) : "";
    CallView view{texts["Call-ID"], texts["From"], texts["To"], code, texts["Call Status"], {}};
    for (uint32_t f = 0; f < call->GetFrameCount(); ++f) {
      uint32_t number[2] = {};
      char flag = 0;
      call->GetFrameRef(f, number, &flag);
      view.frames.push_back(uint64_t(number[1]) << 32 | number[0]);
    }
    calls.push_back(view);
  }
  return calls;
}

/// tshark's SIP statistics: "INVITE" and the other methods, and "486" and the other codes, with
/// their packet counts.
std::map<std::string, int> TsharkSipStat(std::string& error) {
  const testing_support::TsharkRun run =
      testing_support::RunTshark({"-r", kCapture.string(), "-q", "-z", "sip,stat,ip && udp"});
  std::map<std::string, int> counts;
  if (!run.ok) {
    error = run.error;
    return counts;
  }
  const std::regex code(R"(^\s+SIP (\d{3}) .*:\s+(\d+) Packets)");
  const std::regex method(R"(^\s+([A-Z]+)\s+:\s+(\d+) Packets)");
  std::istringstream lines(run.output);
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, m, code) || std::regex_search(line, m, method))
      counts[m[1]] = std::stoi(m[2]);
  return counts;
}

class SipCallsOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs(false));
    std::string error;
    rows = TsharkSipRows(error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(rows.empty());
    fs::copy_file(fs::path(TALVEX_TREE) / "conf" / "CallTrace" / "SIP.xml", run.RulePath("SIP"));
    ASSERT_TRUE(run.Load());
    testing_support::CaptureReader reader(kCapture);
    ASSERT_TRUE(reader.IsEthernet()) << reader.Error();
    while (_SFrame* frame = reader.Next()) run.chain.Feed(frame);
    run.Finish();
  }

  std::vector<SipRow> rows;
  engine_fixture::CtRun run{"SIP"};
};

TEST_F(SipCallsOracle, CallsAreTheDialogsOfTsharksFields) {
  const std::vector<CallView> expected = ExpectedCalls(rows);
  ASSERT_EQ(expected.size(), 9u) << "the capture's dialogs over UDP and IPv4";
  const std::vector<CallView> calls = StoredCalls(*run.store);
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], expected[i]) << "Call ID " << i;
}

TEST_F(SipCallsOracle, TsharksStatisticsCountTheCallsFrames) {
  std::string error;
  const std::map<std::string, int> stat = TsharkSipStat(error);
  ASSERT_TRUE(error.empty()) << error;
  std::map<uint64_t, const SipRow*> byFrame;
  for (const SipRow& r : rows) byFrame[r.frame] = &r;
  std::map<std::string, int> counted;
  for (const CallView& call : StoredCalls(*run.store))
    for (uint64_t f : call.frames) {
      ASSERT_TRUE(byFrame.count(f)) << "frame " << f << " is no SIP frame over UDP and IPv4";
      const SipRow& r = *byFrame[f];
      if (r.method == "INVITE" || r.method == "BYE") ++counted[r.method];
      if (!r.status.empty() && std::stoi(r.status) >= 300) ++counted[r.status];
    }
  std::map<std::string, int> listed;
  for (const auto& [name, count] : stat)
    if (name == "INVITE" || name == "BYE" || (std::isdigit(uint8_t(name[0])) && std::stoi(name) >= 300))
      listed[name] = count;
  EXPECT_EQ(counted, listed);
  EXPECT_EQ(listed.size(), 8u) << "INVITE, BYE and six 3xx-6xx codes";
}

TEST_F(SipCallsOracle, ASessionOpenedForViewingGivesTheSameCalls) {
  const std::vector<CallView> written = StoredCalls(*run.store);
  ASSERT_EQ(written.size(), ExpectedCalls(rows).size());
  store_fixture::Session viewing{RUN_MODE_OPEN, run.session.sessionDir};
  viewing.stacks = run.session.stacks;
  store_fixture::Store reopened = store_fixture::MakeStore(&viewing);
  EXPECT_EQ(StoredCalls(*reopened), written);
}

}  // namespace
