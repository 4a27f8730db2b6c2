/*
 * Checks how pipeline messages are counted and released. A message leaves the allocator with one
 * reference, and its last release frees it; ending a wrapper drops references on the wrapper, on
 * the inner message, on both or on neither, depending on its kind. Where a count is read after a
 * release, the test holds a further reference, because a freed message must not be touched.
 */
#include "Nucleus/message.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/pipeline.h"

namespace {

TEST(Messages, AllocatorAddsSpareBytesAndStartsAtOneReference) {
  CJEXMessage* msg = CMsgMgr::instance()->AllocMsg(0);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->refCount(), 1);
  msg->DataPtr()[CMsgMgr::SPARE_BYTES - 1] = 1;  // the whole spare area is usable
  EXPECT_EQ(msg->addRef(), 2);
  msg->release();
  EXPECT_EQ(msg->refCount(), 1);
  msg->release();
  // A size of 0 still gives a message with its spare area, while a negative size gives null.
  EXPECT_EQ(CMsgMgr::instance()->AllocMsg(-1), nullptr);
  EXPECT_EQ(CMsgMgr::instance(), CMsgMgr::instance());
}

TEST(Messages, ConcurrentAddRefAndReleaseFreeExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    CJEXMessage* msg = CMsgMgr::instance()->AllocMsg(64);
    constexpr int kThreads = 4, kRefs = 100;
    // Taken before the threads start, so the count cannot reach zero while they run. It stands at
    // 1 + 400 = 401; each of the 4 * 100 rounds adds one and releases two, which brings it back to
    // 1.
    for (int i = 0; i < kThreads * kRefs; ++i) msg->addRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([msg] {
        for (int i = 0; i < kRefs; ++i) {
          msg->addRef();
          msg->release();
          msg->release();
        }
      });
    for (auto& t : threads) t.join();
    ASSERT_EQ(msg->refCount(), 1);
    msg->release();  // the sanitizers report a double free or a leak
  }
}

// One wrapper and its inner frame message, and what ending the wrapper leaves of both counts.
struct ReleaseCase {
  const char* what;
  uint32_t kind;
  long wrapperAfter;  // count of the wrapper after ending it, from 2
  long innerAfter;    // count of the inner message after ending it, from 2
};

class ReleaseRule : public testing::TestWithParam<ReleaseCase> {};

TEST_P(ReleaseRule, EndingAWrapperDropsTheReferencesOfItsKind) {
  const ReleaseCase& c = GetParam();
  CJEXMessage* inner = CMsgMgr::instance()->AllocMsg(sizeof(_SFrame));
  CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
  inner->addRef();
  wrapper->addRef();  // keep both alive to read their counts
  *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {c.kind, inner, nullptr, 0};

  ReleasePipeLineMsg(wrapper);
  EXPECT_EQ(wrapper->refCount(), c.wrapperAfter) << c.what;
  EXPECT_EQ(inner->refCount(), c.innerAfter) << c.what;

  while (wrapper->refCount() > 1) wrapper->release();
  while (inner->refCount() > 1) inner->release();
  // The loops above bring both counts to 1 whatever the kind left, so these two calls free the
  // messages.
  wrapper->release();
  inner->release();
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ReleaseRule,
                         testing::Values(ReleaseCase{"live frame: wrapper only", 0, 1, 2},
                                         ReleaseCase{"trace frame: wrapper only", 1, 1, 2},
                                         ReleaseCase{"injected datagram: both", 2, 1, 1},
                                         ReleaseCase{"kind 3: wrapper only", 3, 1, 2},
                                         ReleaseCase{"kind 4: nothing", 4, 2, 2}),
                         [](const testing::TestParamInfo<ReleaseCase>& info) {
                           // gtest accepts only letters, digits and underscores here, so the text
                           // in what cannot serve as a name. The kind has to stay unique among the
                           // cases.
                           return "Kind" + std::to_string(info.param.kind);
                         });

// A live wrapper holds a message whose data is the frame, while a trace wrapper points straight at
// the frame. An unowned one yields null even though its pointer is set.
TEST(PipeLineMsg, FrameIsFoundForEveryKindThatHoldsOne) {
  CJEXMessage* inner = CMsgMgr::instance()->AllocMsg(sizeof(_SFrame));
  _SFrame traceFrame{};
  _SPipeLineMsg live{PIPELINE_MSG_LIVE, inner, nullptr, 0};
  _SPipeLineMsg trace{PIPELINE_MSG_TRACE, &traceFrame, nullptr, 0};
  _SPipeLineMsg unowned{PIPELINE_MSG_UNOWNED, inner, nullptr, 0};
  EXPECT_EQ(reinterpret_cast<uint8_t*>(PipeLineMsgFrame(&live)), inner->DataPtr());
  EXPECT_EQ(PipeLineMsgFrame(&trace), &traceFrame);
  EXPECT_EQ(PipeLineMsgFrame(&unowned), nullptr);
  inner->release();
}

}  // namespace
