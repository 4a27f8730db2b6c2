/*
 * Checks the time-out key list through small keys that append their one-letter name to a string
 * when destroyed. The fixture makes the keys and owns the manager and that string, so a test can
 * compare two records: the order of keys still in the list, and the order of those deleted.
 * Adding, touching and removing keys must delete none, while a tick deletes the expired keys from
 * the head on. Whatever a test leaves in the list is removed and deleted at its end.
 */
#include "Nucleus/timeoutkey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A key that records its deletion, as the engines' keys tell their owners of an expiry.
class NamedKey final : public ITimeOutKey {
 public:
  // The string is kept by pointer and written in the destructor, so it must outlive the key.
  NamedKey(char name, int32_t seconds, std::string* deleted) : name_(name), deleted_(deleted) {
    // With the largest microseconds, a key of second 100 would outlive a tick at {130, 0} if
    // microseconds counted; the expiry table expects it deleted.
    setLatestTime({seconds, 999999});
  }
  ~NamedKey() override { *deleted_ += name_; }
  char name() const { return name_; }

 private:
  char name_;
  std::string* deleted_;
};

// The keys of the list from head to tail, checking the back links on the way.
std::string Order(CTimeOutKeyManager& manager) {
  std::string names;
  ITimeOutKey* key = nullptr;
  manager.getTimeoutKeys(key);
  ITimeOutKey* previous = nullptr;
  for (; key != nullptr; previous = key, key = key->getNextKey()) {
    EXPECT_EQ(key->getPreviousKey(), previous);
    names += static_cast<NamedKey*>(key)->name();
  }
  EXPECT_EQ(static_cast<int>(names.size()), manager.getTotalKeyNumber());
  return names;
}

class TimeOutKeys : public testing::Test {
 protected:
  NamedKey* Make(char name, int32_t seconds) { return new NamedKey(name, seconds, &deleted); }
  void TearDown() override {
    ITimeOutKey* key = nullptr;
    // Each pass asks for the head again, since the key just removed is deleted and its links can't
    // be followed.
    while (manager.getTimeoutKeys(key)) {  // keys left in the list stay their owner's
      manager.removeTimeoutKey(key);
      delete key;
    }
  }
  // Declared before the manager, so it is destroyed after it.
  std::string deleted;
  CTimeOutKeyManager manager;
};

TEST_F(TimeOutKeys, AddRemoveAndTouchKeepTheOrderOfLastActivity) {
  EXPECT_EQ(manager.getTimeOutSeconds(), 30);
  ITimeOutKey* none = nullptr;
  EXPECT_FALSE(manager.getTimeoutKeys(none));
  EXPECT_EQ(none, nullptr);

  NamedKey* a = Make('a', 100);
  EXPECT_FALSE(manager.removeTimeoutKey(a)) << "nothing to remove from an empty list";
  EXPECT_TRUE(manager.addTimeoutKey(a));
  // The key is head and tail at once here; the count must stay 1, which Order checks.
  EXPECT_TRUE(manager.addTimeoutKey(a)) << "re-adding the only key";
  EXPECT_EQ(Order(manager), "a");

  NamedKey* b = Make('b', 101);
  NamedKey* c = Make('c', 102);
  NamedKey* d = Make('d', 103);
  manager.addTimeoutKey(b);
  manager.addTimeoutKey(c);
  manager.addTimeoutKey(d);
  EXPECT_EQ(Order(manager), "abcd");

  struct Touch {
    NamedKey* key;
    const char* after;
  };
  // Touches the head, a middle key, the tail and the new head in turn. Each touched key moves to
  // the end, so touching c twice leaves "bdac" as it is.
  for (const Touch& t : {Touch{a, "bcda"}, Touch{c, "bdac"}, Touch{c, "bdac"}, Touch{b, "dacb"}}) {
    EXPECT_TRUE(manager.addTimeoutKey(t.key));
    EXPECT_EQ(Order(manager), t.after);
  }

  NamedKey* outsider = Make('x', 0);
  EXPECT_FALSE(manager.removeTimeoutKey(outsider)) << "a key of no list";
  EXPECT_EQ(manager.getTotalKeyNumber(), 4);
  delete outsider;

  struct Removal {
    NamedKey* key;
    const char* after;
  };
  // Starting from "dacb", this takes a middle key, the head, the tail and then the only key left.
  for (const Removal& r : {Removal{a, "dcb"}, Removal{d, "cb"}, Removal{b, "c"}, Removal{c, ""}}) {
    EXPECT_TRUE(manager.removeTimeoutKey(r.key));
    EXPECT_EQ(r.key->getPreviousKey(), nullptr);
    EXPECT_EQ(r.key->getNextKey(), nullptr);
    EXPECT_EQ(Order(manager), r.after);
  }
  EXPECT_EQ(deleted, "x") << "removing deletes nothing";
  // Removed keys belong to the test again, and TearDown no longer finds them.
  for (NamedKey* key : {a, b, c, d}) delete key;
}

// Negative, because 0 is itself a time-out under test.
constexpr int kKeepDefault = -1;

struct ExpiryCase {
  const char* what;
  int timeout;          // kKeepDefault keeps the 30 seconds of a new manager
  int32_t tick;         // now, in seconds (the microseconds are 0)
  const char* deleted;  // keys deleted by the tick, in order
  const char* left;     // keys left, head first
};

class TimeOutExpiry : public TimeOutKeys, public testing::WithParamInterface<ExpiryCase> {};

TEST_P(TimeOutExpiry, TickDeletesTheExpiredKeysOldestFirst) {
  const ExpiryCase& c = GetParam();
  if (c.timeout != kKeepDefault) manager.setTimeOutSeconds(c.timeout);
  // Latest times 100, 105, 110 s; the last key's latest time is older than the one before it
  // but it was added last, so the walk stops before it.
  manager.addTimeoutKey(Make('a', 100));
  manager.addTimeoutKey(Make('b', 105));
  manager.addTimeoutKey(Make('c', 110));
  manager.addTimeoutKey(Make('d', 90));
  // At tick 135 with 30 seconds, a (130) and b (135) expire and c (140) stops the walk, so d stays
  // although 90 + 30 is long past.
  manager.tickCallback({c.tick, 0});
  EXPECT_EQ(deleted, c.deleted) << c.what;
  EXPECT_EQ(Order(manager), c.left) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeOutExpiry,
    testing::Values(ExpiryCase{"one second before the default time-out", kKeepDefault, 129, "", "abcd"},
                    ExpiryCase{"at the default time-out, microseconds ignored", kKeepDefault, 130, "a",
                               "bcd"},
                    ExpiryCase{"first two of the first three", kKeepDefault, 135, "ab", "cd"},
                    ExpiryCase{"the walk reaches the tail", kKeepDefault, 140, "abcd", ""},
                    ExpiryCase{"a shorter time-out", 5, 112, "ab", "cd"},
                    ExpiryCase{"time-out 0 expires at the latest second itself", 0, 100, "a", "bcd"}));

TEST_F(TimeOutKeys, TickOfTheLastKeysLeavesTheThirdAsHeadAndTail) {
  manager.addTimeoutKey(Make('a', 100));
  manager.addTimeoutKey(Make('b', 101));
  NamedKey* c = Make('c', 200);
  manager.addTimeoutKey(c);
  // b expires at 101 + 30 = 131, while c lasts until 230 and must lose its back link to the
  // deleted b.
  manager.tickCallback({131, 999999});
  EXPECT_EQ(deleted, "ab");
  EXPECT_EQ(Order(manager), "c");
  EXPECT_EQ(c->getPreviousKey(), nullptr);
  EXPECT_EQ(c->getNextKey(), nullptr);
  // Appending shows that the tail also points to c and not to a deleted key.
  EXPECT_TRUE(manager.addTimeoutKey(Make('d', 201))) << "the list stays usable";
  EXPECT_EQ(Order(manager), "cd");
}

}  // namespace
