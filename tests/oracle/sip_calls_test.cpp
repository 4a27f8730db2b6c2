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
#include "sip_call_oracle.h"
#include "testing/captures.h"
#include "testing/frame_record.h"
#include "testing/gtest/oracle_inputs.h"
#include "testing/tshark.h"

namespace {

namespace fs = std::filesystem;
using namespace sip_call_oracle;

const fs::path kCapture = fs::path(TALVEX_TEST_DATA) / "sip-calls.pcap";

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
    rows = TsharkSipRows(kCapture, error);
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
