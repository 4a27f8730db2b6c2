// The active-call time-out list: touching moves a call to the tail, removing unlinks it, and the
// scan ends expired calls at the head in whole seconds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/call.h"
#include "calls/timeoutcallmnger.h"

namespace {

// Calls without a store or columns: only their links and last activity matter here.
class TimeoutList : public ::testing::Test {
 protected:
  // Gives back the one reference each call was made with. The body runs before the members are
  // destroyed, so calls can still be walked here.
  ~TimeoutList() override {
    for (CCall* c : calls) c->Release();
  }
  // Creation order fixes the letter that Order and Expire print: the first call made in a test is
  // A, the second B.
  CCall* NewCall(int32_t lastSeconds, int32_t lastMicros = 0) {
    CCall* c = new CCall("T", nullptr, nullptr, false);
    c->SetLastActivity({lastSeconds, lastMicros});
    calls.push_back(c);
    return c;
  }
  // The list from head to tail, each call named by its index in calls.
  std::string Order() const {
    std::string out;
    CCall* c = nullptr;
    list.GetHead(c);
    for (; c; c = c->GetNext()) {
      for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == c) out += char('A' + i);
      // Checks the back link too: a walk along the next links alone would look right even if a
      // neighbour still pointed to a call that had moved.
      if (c->GetNext() && c->GetNext()->GetPrevious() != c) return out + "!broken";
    }
    return out;
  }
  std::string Expire(int32_t seconds, int32_t micros = 0) {
    std::string ended;
    list.ExpireIdle({seconds, micros}, [&](CCall* c) {
      for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == c) ended += char('A' + i);
      EXPECT_EQ(list.Remove(c), -1) << "already unlinked when it is ended";
    });
    return ended;
  }

  CTimeoutCallMnger list;
  std::vector<CCall*> calls;
};

TEST_F(TimeoutList, TouchingMovesToTheTail) {
  CCall* a = NewCall(1);
  EXPECT_EQ(list.Touch(a), 0);
  // The only call is head and tail at once. Linking it behind itself here would make the walk in
  // Order endless.
  EXPECT_EQ(list.Touch(a), 0);
  EXPECT_EQ(Order(), "A");
  EXPECT_EQ(a->GetPrevious(), nullptr);
  EXPECT_EQ(a->GetNext(), nullptr) << "the only call keeps no links";

  CCall* b = NewCall(2);
  CCall* c = NewCall(3);
  list.Touch(b);
  list.Touch(c);
  EXPECT_EQ(Order(), "ABC");
  list.Touch(a);
  EXPECT_EQ(Order(), "BCA") << "the head moves to the tail, the second call becomes the head";
  list.Touch(c);
  EXPECT_EQ(Order(), "BAC") << "a middle call moves to the tail";
  EXPECT_EQ(list.GetTail(), c);
}

TEST_F(TimeoutList, RemoveUnlinksOrRefuses) {
  CCall* a = NewCall(1);
  CCall* b = NewCall(2);
  CCall* c = NewCall(3);
  EXPECT_EQ(list.Remove(a), -1) << "an empty list";
  list.Touch(a);
  // B's links are both null, just as those of the only element A are, so null links alone cannot
  // decide whether a call is in the list.
  EXPECT_EQ(list.Remove(b), -1) << "a call with no links that is not the only element";
  EXPECT_EQ(Order(), "A");
  list.Touch(b);
  list.Touch(c);
  struct Step {
    CCall* call;
    const char* left;
  };
  // Starting from A, B, C, the steps unlink a middle call, then the head of two, then the only one
  // left.
  for (const Step& s : {Step{b, "AC"}, Step{a, "C"}, Step{c, ""}}) {
    EXPECT_EQ(list.Remove(s.call), 0);
    EXPECT_EQ(Order(), s.left);
    EXPECT_EQ(s.call->GetPrevious(), nullptr);
    EXPECT_EQ(s.call->GetNext(), nullptr);
  }
  EXPECT_EQ(list.GetTail(), nullptr);
}

TEST_F(TimeoutList, CallsExpireTenWholeSecondsAfterTheirLastActivity) {
  // Microseconds are ignored on both sides, so a call can expire after little more than 9 s of
  // real idle time, and at 10 s at the latest.
  list.Touch(NewCall(100, 900000));
  EXPECT_EQ(Expire(109, 990000), "") << "109.99 s: 109 < 110";
  EXPECT_EQ(Expire(110, 0), "A") << "110.0 s: only 9.1 s later, but 110 >= 100 + 10";
  EXPECT_EQ(Order(), "");
}

TEST_F(TimeoutList, TheScanEndsExpiredCallsOldestFirstAndStopsAtAFreshOne) {
  // At 65 the calls last active at 55 or earlier are due: 50, 51 and 52 go in a single scan, while
  // 70 would need 80.
  for (int32_t t : {50, 51, 52, 70}) list.Touch(NewCall(t));
  EXPECT_EQ(Expire(65), "ABC");
  EXPECT_EQ(Order(), "D");
}

TEST_F(TimeoutList, ACallOutOfTimeOrderWaitsBehindAFresherOne) {
  CCall* a = NewCall(50);
  CCall* b = NewCall(60);
  list.Touch(b);
  // The list is ordered by touch, not by time. A is due from 60 on, but the scan stops at B, due
  // at 70.
  list.Touch(a);  // touched later with an older frame time
  EXPECT_EQ(Expire(65), "") << "B is first and has not expired";
  EXPECT_EQ(Expire(70), "BA") << "B expires, then A behind it";
}

}  // namespace
