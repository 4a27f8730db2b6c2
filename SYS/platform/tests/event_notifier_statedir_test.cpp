/*
 * Exercises three helpers: an event that releases one wait per signal, a replaceable receiver for
 * user messages, and appending to files in a state folder chosen by an environment variable. The
 * notifier and the variable are process-wide, so the tests put them back before they end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/notifier.h"
#include "platform/statedir.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(Event, AutoResetsAfterOneWaiterTakesIt) {
  Event event;
  EXPECT_FALSE(event.Wait(0ms));
  event.Set();
  event.Set();  // signals do not add up
  EXPECT_TRUE(event.Wait(0ms));
  EXPECT_FALSE(event.Wait(0ms));

  // Covers the wait that begins before the signal. The signal comes after about 20 ms, and the 5 s
  // are just an upper limit for a slow machine.
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    event.Set();
  });
  EXPECT_TRUE(event.Wait(5s));
  setter.join();
}

class CapturingNotifier final : public INotifier {
 public:
  std::string last;
  void Notify(const char* text, const char* caption) override {
    last = std::string(caption ? caption : "") + "|" + text;
  }
};

TEST(Notifier, InstalledNotifierGetsTheTextAndDefaultComesBack) {
  CapturingNotifier capture;
  EXPECT_EQ(notifier::Install(&capture), nullptr);
  notifier::Show("Cannot open file", "Talvex");
  EXPECT_EQ(capture.last, "Talvex|Cannot open file");
  // Install returns the notifier it replaces, and null stands for the default. The capture is a
  // local object, so it has to be taken out before the test returns.
  EXPECT_EQ(notifier::Install(nullptr), &capture);
  testing::internal::CaptureStderr();
  notifier::Show("to stderr");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

class StateDir : public testing::Test {
 protected:
  // The folder is a child of the temporary directory, which leaves room beside it for the link's
  // target.
  void SetUp() override { setenv("TALVEX_STATE_DIR", (dir.path() / "state").c_str(), 1); }
  void TearDown() override { unsetenv("TALVEX_STATE_DIR"); }
  testing_support::TempDir dir;
};

TEST_F(StateDir, AppendsToFilesOfTheFolderAndRefusesLinksAndPaths) {
  ASSERT_EQ(statedir::Folder(), dir.path() / "state");
  ASSERT_EQ(statedir::AppendToFile("ct.txt", "one\n"), 0);
  ASSERT_EQ(statedir::AppendToFile("ct.txt", "two\n"), 0);
  std::ifstream in(dir.path() / "state" / "ct.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "one\ntwo\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "state" / "ct.txt").c_str(), &st), 0);
  // The file must be readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::filesystem::path victim = dir.path() / "victim";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, dir.path() / "state" / "jex_drop.txt");
  EXPECT_EQ(statedir::AppendToFile("jex_drop.txt", "x"), -1);
  // Still the four bytes of "keep": the refused append did not go through the link.
  EXPECT_EQ(std::filesystem::file_size(victim), 4u);

  EXPECT_EQ(statedir::AppendToFile("../escape.txt", "x"), -1);
  EXPECT_EQ(statedir::AppendToFile("", "x"), -1);
}

}  // namespace
