// The shipped call-trace rules of the installation tree load against the installed stack: every
// protocol id, IE id and IE name they give agrees with the catalogues, so the check of the rule
// reader logs no line. And two limits of the SIP rules that a capture of whole dialogs does not
// show: a call left idle ends as Timeout, and a repeated initial INVITE ends the first call as
// Duplicated.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;

TEST(ShippedRulesTest, SipRulesResolveAgainstTheInstalledStack) {
  engine_fixture::CtRun run("SIP");
  fs::copy_file(fs::path(TALVEX_TREE) / "conf" / "CallTrace" / "SIP.xml", run.RulePath("SIP"));
  ASSERT_TRUE(run.Load());
  const fs::path log = run.dir.path() / "state" / "ct.txt";
  EXPECT_FALSE(fs::exists(log)) << testing_support::ReadAll(log);
  run.Finish();
}

/// An Ethernet frame of a SIP message over UDP (port 5060 both ways) over IPv4, from 192.0.2.1
/// to 192.0.2.2.
std::vector<uint8_t> SipFrame(const std::string& text) {
  std::vector<uint8_t> f = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0x08, 0x00};
  const size_t ipLength = 20 + 8 + text.size();
  const uint8_t ip[20] = {
      0x45, 0, uint8_t(ipLength >> 8), uint8_t(ipLength), 0, 1, 0x40, 0, 64, 17, 0, 0, 192, 0, 2, 1, 192, 0,
      2,    2};
  f.insert(f.end(), ip, ip + 20);
  const size_t udpLength = 8 + text.size();
  const uint8_t udp[8] = {0x13, 0xC4, 0x13, 0xC4, uint8_t(udpLength >> 8), uint8_t(udpLength), 0, 0};
  f.insert(f.end(), udp, udp + 8);
  f.insert(f.end(), text.begin(), text.end());
  return f;
}

/// A message of the dialog with Call-ID "call-1": its first line, the To header's tag (none when
/// empty) and its CSeq.
std::string Sip(const std::string& firstLine, const std::string& toTag, const std::string& cseq) {
  return firstLine +
         "\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK1\r\nFrom: <sip:a@example.org>;tag=1\r\n" +
         "To: <sip:b@example.org>" + (toTag.empty() ? "" : ";tag=" + toTag) +
         "\r\nCall-ID: call-1\r\nCSeq: " + cseq + "\r\nContent-Length: 0\r\n\r\n";
}

/// Runs the shipped SIP rules over the messages, each at its time in seconds.
struct SipRun {
  SipRun() {
    fs::copy_file(fs::path(TALVEX_TREE) / "conf" / "CallTrace" / "SIP.xml", run.RulePath("SIP"));
    loaded = run.Load();
  }
  void Send(const std::string& text, double seconds) {
    const auto whole = uint32_t(seconds);
    run.chain.Feed(SipFrame(text), whole, uint32_t((seconds - whole) * 1e6 + 0.5));
  }
  /// Call ID, status and frames of the stored call of that row.
  std::string Call(uint32_t row) {
    ICall* call = run.store->GetCall("SIP", row);
    if (call == nullptr) return "none";
    std::map<std::string, std::string> texts;
    call->GetColumnTexts(texts);
    std::string out = texts["Call ID"] + " " + texts["Call Status"] + " " + texts["Call-ID"] + " frames";
    for (uint32_t i = 0; i < call->GetFrameCount(); ++i) {
      uint32_t number[2] = {};
      char flag = 0;
      call->GetFrameRef(i, number, &flag);
      out += " " + std::to_string(number[0]);
    }
    return out;
  }
  engine_fixture::CtRun run{"SIP"};
  bool loaded = false;
};

TEST(ShippedSipRulesTest, ACallIdleForTenSecondsEndsAsTimeout) {
  // Its last message at 101.5 s: a tick at 110.9 s keeps the call (closed at the end of the run),
  // one at 111.0 s ends it.
  struct Case {
    double lastTick;
    const char* call;
  } cases[] = {
      {110.9, "0 ForceClosed call-1 frames 0 1 2"},
      {111.0, "0 Timeout call-1 frames 0 1 2"},
  };
  for (const Case& c : cases) {
    SipRun sip;
    ASSERT_TRUE(sip.loaded);
    sip.Send(Sip("INVITE sip:b@example.org SIP/2.0", "", "1 INVITE"), 100.0);
    sip.Send(Sip("SIP/2.0 100 Trying", "", "1 INVITE"), 100.2);
    sip.Send(Sip("SIP/2.0 180 Ringing", "9", "1 INVITE"), 101.5);
    // OPTIONS makes no call; its frame only brings the tick of its time.
    sip.Send(Sip("OPTIONS sip:b@example.org SIP/2.0", "", "7 OPTIONS"), c.lastTick);
    sip.run.Finish();
    EXPECT_EQ(sip.Call(0), c.call) << c.lastTick;
    EXPECT_EQ(sip.Call(1), "none");
  }
}

TEST(ShippedSipRulesTest, ARepeatedInitialInviteEndsTheFirstCallAsDuplicated) {
  SipRun sip;
  ASSERT_TRUE(sip.loaded);
  const std::string invite = Sip("INVITE sip:b@example.org SIP/2.0", "", "1 INVITE");
  sip.Send(invite, 0.0);
  sip.Send(Sip("SIP/2.0 100 Trying", "", "1 INVITE"), 0.1);
  sip.Send(invite, 0.5);  // the same INVITE again: a second call with the same Call-ID
  sip.Send(Sip("SIP/2.0 200 OK", "9", "1 INVITE"), 1.0);
  sip.Send(Sip("ACK sip:b@example.org SIP/2.0", "9", "1 ACK"), 1.1);
  sip.Send(Sip("BYE sip:b@example.org SIP/2.0", "9", "2 BYE"), 3.0);
  sip.Send(Sip("SIP/2.0 200 OK", "9", "2 BYE"), 3.1);
  sip.run.Finish();
  EXPECT_EQ(sip.Call(0), "0 Duplicated call-1 frames 0 1");
  EXPECT_EQ(sip.Call(1), "1 Successful call-1 frames 2 3 4 5 6");
  EXPECT_EQ(sip.Call(2), "none");
}

}  // namespace
