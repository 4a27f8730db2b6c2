#include "Nucleus/capturemanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "Nucleus/message.h"
#include "capture_files.h"
#include "fake_live_session.h"
#include "scripted_capture.h"
#include "testing/fake_session.h"
#include "testing/temp_dir.h"

namespace {

using capture_test::FakeLiveSession;

// A live message as a capture thread makes it: capture record at 26, packet at 40, the record's
// copy behind the packet; bytes 0 to 25 hold garbage the writer must not read.
CJEXMessage* LiveMessage(uint8_t port, uint32_t sequence, size_t size) {
  const capture_test::ScriptedPacket p =
      capture_test::NumberedPacket(1000 + sequence, sequence, sequence, size);
  const uint32_t len = uint32_t(p.bytes.size());
  CJEXMessage* msg = CMsgMgr::instance()->AllocMsg(int(len) + LIVE_MSG_EXTRA_BYTES);
  uint8_t* data = msg->DataPtr();
  std::memset(data, 0xEE, LIVE_MSG_RECORD_OFFSET);
  for (uint8_t* at : {data + LIVE_MSG_RECORD_OFFSET, data + LIVE_MSG_PACKET_OFFSET + len}) {
    at[0] = port;
    at[1] = 0;
    byteorder::WriteLE32(at + 2, p.seconds);
    byteorder::WriteLE32(at + 6, p.microseconds);
    byteorder::WriteLE32(at + 10, len);
  }
  std::memcpy(data + LIVE_MSG_PACKET_OFFSET, p.bytes.data(), len);
  return msg;
}

class CaptureManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { session.sessionDir = dir.path().string(); }
  void TearDown() override { capture->Stop(); }

  testing_support::TempDir dir;
  FakeLiveSession session;
  CCaptureManager* capture = CCaptureManager::instance();
};

// Whatever is missing, a message handed over is never lost with its reference: the test keeps
// one of its own and sees the manager's released.
TEST_F(CaptureManagerTest, AHandOverWithoutWriterOrSessionReleasesTheMessage) {
  testing_support::FakeSession plain;  // a session without live delivery
  plain.sessionDir = dir.path().string();
  struct Case {
    const char* what;
    SessionInterface* started;   // NULL: not started
    int put, deliver, handOver;  // results
    size_t written;              // records in the capture files after all three
  };
  const Case cases[] = {
      {"not started", nullptr, -1, -1, -1, 0},
      {"started for a session without delivery", &plain, 0, -1, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.started) {
      ASSERT_EQ(capture->Start(c.started), 0);
    }
    CJEXMessage* msg = LiveMessage(1, 0, 60);
    msg->addRef();
    EXPECT_EQ(capture->PutToWriter(msg), c.put);
    msg->addRef();
    EXPECT_EQ(capture->Deliver(msg), c.deliver);
    msg->addRef();
    msg->addRef();
    EXPECT_EQ(capture->HandOver(msg), c.handOver);
    EXPECT_EQ(capture->Stop(), 0);
    EXPECT_EQ(msg->refCount(), 1);
    msg->release();
    EXPECT_EQ(capture_test::ReadCaptureFiles(&plain).size(), c.written);
  }
}

// The writer thread writes everything queued to it before it stops, and in the order of the
// session's frame numbers.
TEST_F(CaptureManagerTest, StopWritesEveryQueuedFrameInDeliveryOrder) {
  constexpr uint32_t n = 5000;
  ASSERT_EQ(capture->Start(&session), 0);
  for (uint32_t i = 0; i < n; ++i) {
    CJEXMessage* msg = LiveMessage(uint8_t(i % 3), i, 60 + i % 1455);
    msg->addRef();
    ASSERT_EQ(capture->HandOver(msg), 0);
  }
  ASSERT_EQ(capture->Stop(), 0);
  ASSERT_TRUE(session.WaitForFrames(n));
  const auto frames = session.Frames();
  const auto records = capture_test::ReadCaptureFiles(&session);
  ASSERT_EQ(records.size(), n);
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_EQ(frames[i].frameNo, i);
    ASSERT_EQ(capture_test::SequenceOf(records[i].bytes.data()), i);
    ASSERT_EQ(records[i].portId, i % 3);
    ASSERT_EQ(records[i].seconds, 1000 + i);
    ASSERT_EQ(records[i].microseconds, i);
    ASSERT_EQ(records[i].bytes, frames[i].bytes);
  }
}

TEST_F(CaptureManagerTest, BufferedBytesAreCountedUntilTheStopFlushesThem) {
  EXPECT_EQ(capture->GetBufferedDataSize(), 0);
  ASSERT_EQ(capture->Start(&session), 0);
  for (uint32_t i = 0; i < 3; ++i) {
    CJEXMessage* msg = LiveMessage(0, i, 60);
    msg->addRef();
    capture->HandOver(msg);
  }
  // A record of 60 captured bytes takes 74 bytes.
  EXPECT_TRUE(capture_test::Eventually([&] { return capture->GetBufferedDataSize() == 3 * 74; }));
  ASSERT_EQ(capture->Stop(), 0);
  EXPECT_EQ(capture->GetBufferedDataSize(), 0);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "kcap00000000.kcap"), 8192u + 3 * 74);
}

TEST_F(CaptureManagerTest, AFrameThatCannotBeWrittenMakesTheStopFail) {
  session.sessionDir = (dir.path() / "missing" / "folder").string();
  ASSERT_EQ(capture->Start(&session), 0);
  CJEXMessage* msg = LiveMessage(0, 0, 60);
  msg->addRef();
  capture->HandOver(msg);
  EXPECT_EQ(capture->Stop(), -1);
  ASSERT_TRUE(session.WaitForFrames(1)) << "the session still got the frame";
  EXPECT_EQ(capture->Stop(), 0) << "nothing ran since";
}

TEST_F(CaptureManagerTest, StartingAndStoppingRepeatedly) {
  for (uint32_t i = 0; i < 200; ++i) {
    ASSERT_EQ(capture->Start(&session), 0);
    if (i % 10 == 0) {
      CJEXMessage* msg = LiveMessage(0, i, 60);
      msg->addRef();
      capture->HandOver(msg);
    }
    if (i % 2) {
      ASSERT_EQ(capture->Stop(), 0);
    }
  }
  EXPECT_EQ(capture->Stop(), 0);
  // Each start began a new series; the last one held the last frame.
  const auto records = capture_test::ReadCaptureFiles(&session);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(capture_test::SequenceOf(records[0].bytes.data()), 190u);
}

}  // namespace
