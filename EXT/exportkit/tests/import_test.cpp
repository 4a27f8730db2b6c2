// The import head and the tail over fixtures of our own: what is refused at open and why, what a
// run hands on, and how a run ends early.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nucleus/winmessages.h"
#include "import_fixture.h"
#include "testing/temp_dir.h"

namespace {

using exportkit_test::ImportChain;
// Built from a build-time macro during static initialisation, so the fixture folder is fixed
// before any test body runs.
const std::filesystem::path kData = TALVEX_TEST_DATA;

TEST(ImportOpen, RefusesWhatIsNotAnEthernetCaptureWithItsReason) {
  testing_support::TempDir dir;
  const struct {
    const char* what;
    std::filesystem::path file;
    const char* reason;
  } cases[] = {
      {"a missing path", dir.path() / "missing.pcap", "no such file"},
      {"a folder", dir.path(), "folder"},
      {"a zero-byte file", kData / "zero-bytes.pcap", "empty"},
      {"a text file", kData / "not-a-capture.txt", "not a capture file"},
      {"raw IP", kData / "raw-ip.pcap", "link type RAW"},
      {"Linux cooked", kData / "linux-cooked.pcap", "link type LINUX_SLL"},
      {"no name", "", "no file name"},
  };
  for (const auto& c : cases) {
    // A fresh chain for each row, so a failure text or frame left by one case cannot satisfy the
    // checks of the next.
    ImportChain chain;
    testing::internal::CaptureStderr();
    EXPECT_NE(chain.Open(c.file), 0) << c.what;
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(chain.Failure().find(c.reason), std::string::npos) << c.what << ": " << chain.Failure();
    // The log line must hold the path, a colon and the whole failure text. For the row with no
    // name the path part is empty, so only ": " and the reason are looked for.
    EXPECT_NE(logged.find(c.file.string() + ": " + chain.Failure()), std::string::npos)
        << c.what << ": " << logged;
    // A run without an open file hands nothing on.
    EXPECT_EQ(chain.Run(), -1) << c.what;
    EXPECT_TRUE(chain.trace.frames.empty()) << c.what;
  }
}

TEST(ImportOpen, SubInterfaceAndIds) {
  ImportChain chain;
  uint64_t id = 0;
  // Starts at 1 so that the 0 expected below proves GetId wrote it.
  uint32_t instance = 1;
  EXPECT_EQ(chain.head->GetId(&id, &instance), 0);
  EXPECT_EQ(id, component_id::IMPORT_HEAD);
  EXPECT_EQ(instance, 0u);
  EXPECT_EQ(chain.tail->GetId(&id, &instance), 0);
  EXPECT_EQ(id, component_id::CHAIN_TAIL);
  // Both outputs start non-zero, so the checks after the refused query show that the head clears
  // them rather than leaving them alone.
  void* out = &id;
  uint8_t flag = 1;
  EXPECT_EQ(chain.head->QueryInterface(component_id::CHAIN_TAIL, &out, &flag), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(flag, 0);
  EXPECT_NE(chain.Source(), nullptr);
}

TEST(ImportRun, CutRecordKeepsTheFramesBeforeItAndTheReason) {
  ImportChain chain;
  // The fixture holds three whole records and then one that breaks off, so opening succeeds and
  // the error only appears during the run.
  ASSERT_EQ(chain.Open(kData / "cut-inside-record.pcap"), 0) << chain.Failure();
  testing::internal::CaptureStderr();
  EXPECT_EQ(chain.Run(), -1);
  const std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_EQ(chain.trace.frames.size(), 3u);
  for (uint64_t n = 0; n < 3; ++n) {
    const _SFrame& frame = chain.trace.Frame(n);
    // The unary plus passes a value instead of a reference to the record's member, and makes
    // byte-sized fields print as numbers. Times step with n: frame 2 has 1700000002 seconds and
    // 2000 microseconds.
    EXPECT_EQ(+frame.frameNo, n);
    EXPECT_EQ(+frame.seconds, 1700000000 + n);
    EXPECT_EQ(+frame.microseconds, 1000 * n);
    EXPECT_EQ(+frame.dataLength, 60u);
    EXPECT_EQ(+frame.length, 66u);
    EXPECT_EQ(+frame.portId, 0);
    EXPECT_EQ(+frame.stackIndex, 0);
    EXPECT_EQ(+frame.firstProtocolId, 0);
    EXPECT_EQ(+frame.kind, FRAME_KIND_PACKET);
  }
  // The 3 is the number of frames stored; the last of them has frameNo 2.
  EXPECT_NE(chain.Failure().find("read error after frame 3"), std::string::npos) << chain.Failure();
  EXPECT_NE(logged.find("cut-inside-record.pcap: read error"), std::string::npos) << logged;
  // A run that ends in a read error still flushes the trace, and does so exactly once.
  EXPECT_EQ(chain.trace.flushes, 1);
}

TEST(ImportRun, FramesOf262144BytesAreKeptWhole) {
  ImportChain chain;
  ASSERT_EQ(chain.Open(kData / "jumbo-262144.pcap"), 0) << chain.Failure();
  EXPECT_EQ(chain.Run(), 0) << chain.Failure();
  ASSERT_EQ(chain.trace.frames.size(), 2u);
  const _SFrame& jumbo = chain.trace.Frame(0);
  EXPECT_EQ(+jumbo.dataLength, 262144u);
  EXPECT_EQ(+jumbo.length, 262150u);
  // The largest value a microsecond field can hold before it would carry into the seconds.
  EXPECT_EQ(+jumbo.microseconds, 999999u);
  // Looks at the very last byte, so a shortened copy would show. Offset i holds i - 14 modulo 256,
  // which makes this one 262129 mod 256 = 241.
  EXPECT_EQ(jumbo.Data()[262143], uint8_t(262143 - 14));  // the bytes count up behind the Ethernet header
  // The small frame behind it is not left with the big one's bytes.
  const _SFrame& small = chain.trace.Frame(1);
  EXPECT_EQ(+small.frameNo, 1u);
  EXPECT_EQ(+small.dataLength, 64u);
  // The stored size comes from the frame's RecordSize: 40 bytes ahead of the data plus 64 of data,
  // 104 in all. A size carried over from the jumbo frame would fail here.
  EXPECT_EQ(chain.trace.frames[1].size(), 40u + 64u);
}

TEST(ImportRun, EndsEarlyKeepingTheFramesStored) {
  const struct {
    const char* what;
    bool stop;  // the head is stopped after frame `at` is stored; otherwise the trace fails it
    // A frame number in both modes. A stop comes after that frame is stored, so at + 1 frames are
    // kept; a failed write stores nothing, so exactly `at` are kept.
    uint64_t at;
    size_t kept;
    int result;
    const char* reason;
  } cases[] = {
      {"stopped after the first frame", true, 0, 1, 0, ""},
      {"stopped after the second frame", true, 1, 2, 0, ""},
      {"trace write fails at the first frame", false, 0, 0, -1, "frame 0 was not stored"},
      {"trace write fails at the third frame", false, 2, 2, -1, "frame 2 was not stored"},
  };
  for (const auto& c : cases) {
    ImportChain chain;
    // Left alone, this capture gives three frames and then -1. A result of 0 in the stop rows
    // therefore shows that the run ended before it reached the cut.
    ASSERT_EQ(chain.Open(kData / "cut-inside-record.pcap"), 0);
    if (c.stop)
      chain.trace.onFrame = [&](uint64_t n) {
        // Called from inside WriteFrame while Run is still under way. Run stops the head again
        // afterwards, so the head has to accept a second Stop.
        if (n == c.at) chain.head->Stop();
      };
    else
      chain.trace.failAt = c.at;
    testing::internal::CaptureStderr();
    EXPECT_EQ(chain.Run(), c.result) << c.what;
    // The text is not needed, but the capture must be closed because GoogleTest allows only one
    // stderr capture at a time and the next row starts another.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(chain.trace.frames.size(), c.kept) << c.what;
    EXPECT_NE(chain.Failure().find(c.reason), std::string::npos) << c.what << ": " << chain.Failure();
    // The run ends as a trace read does, with code 2 and 100.
    const auto messages = chain.window.messages();
    // Fatal, because front() and back() need a non-empty list; two entries also make sure that the
    // start and end messages are separate ones.
    ASSERT_GE(messages.size(), 2u) << c.what;
    EXPECT_EQ(messages.front(), (testing_support::RecordedMessage{WM_BACKEND_MESSAGE, 1, 10000, false}));
    EXPECT_EQ(messages.back(), (testing_support::RecordedMessage{WM_BACKEND_MESSAGE, 2, 100, false}));
  }
}

}  // namespace
