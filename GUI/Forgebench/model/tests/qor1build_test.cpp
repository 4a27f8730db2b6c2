/*
 * Runs real builds and post-build commands and compares the lines that reach an output window with
 * the text expected. Build starts a builder on a source, joins its thread and returns the
 * collected lines; other tests call the log callback, the command runner and the line parser
 * directly. The output sink and the one-build flag are shared by the whole process, so the tests
 * that use them join their builders or clear the sink before they end.
 */
#include "forgebench/qor1build.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qorcompile/log_levels.h"
#include "testing/temp_dir.h"

namespace {

constexpr UINT kLineMessage = 8124;

// An output window: keeps the text of every line posted to it and frees the buffer.
class OutputLines final : public WindowTarget {
 public:
  OutputLines() : m_handle(winmsg::Register(this)) {}
  ~OutputLines() override { winmsg::Unregister(m_handle); }
  HWND handle() const { return m_handle; }
  std::vector<std::string> lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  LRESULT OnSend(UINT, WPARAM, LPARAM) override { return 0; }
  void OnPost(UINT msg, WPARAM, LPARAM lParam) override {
    auto* text = reinterpret_cast<char*>(lParam);
    std::lock_guard lock(m_mutex);
    if (msg == kLineMessage) m_lines.emplace_back(text);
    // PostLine allocates the buffer with new[] and gives it up once posted, so it is freed for
    // other messages as well.
    delete[] text;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  // Declared last so that the mutex and the list exist before Register makes the window reachable.
  HWND m_handle;
};

std::string Write(const testing_support::TempDir& dir, const char* name, const char* text) {
  std::string path = (dir.path() / name).string();
  std::ofstream(path) << text;
  return path;
}

std::vector<std::string> Build(const std::string& path, std::vector<std::string> commands = {}) {
  OutputLines output;
  CQor1Builder builder;
  EXPECT_TRUE(builder.Start({path, std::move(commands), output.handle(), kLineMessage}));
  // The thread posts until Run returns, so the lines are read only after this.
  builder.Join();
  EXPECT_FALSE(builder.IsRunning());
  return output.lines();
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Qor1Build, AGoodSourceBuildsBesideItself) {
  testing_support::TempDir dir;
  std::string path = Write(dir, "p.qor", "P ::= packet {\n  v decbyte;\n};\n");
  std::vector<std::string> lines = Build(path);
  EXPECT_TRUE(Contains(lines, "Compiling...\n"));
  EXPECT_EQ(lines.back(), "============Build successfully==========\n");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "p.cti"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "p.din"));
}

TEST(Qor1Build, ErrorsNameTheirFileAndLine) {
  testing_support::TempDir dir;
  std::string path = Write(dir, "bad.qor", "P ::= packet {\n  v decbyte;\n  w Nothing;\n};\n");
  std::vector<std::string> lines = Build(path);
  EXPECT_FALSE(Contains(lines, "============Build successfully==========\n"));
  bool pointed = false;
  for (const std::string& line : lines)
    if (auto jump = ParseOutputJump(line); jump && jump->file == path) {
      EXPECT_EQ(jump->line, 3) << line;
      pointed = true;
    }
  EXPECT_TRUE(pointed);
}

TEST(Qor1Build, PostBuildCommandsReportTheirReturnValues) {
  testing_support::TempDir dir;
  std::string path = Write(dir, "bad.qor", "this is no source");
  // Run ignores the compiler's result, so the commands run even though this source fails, and
  // their lines come last.
  std::vector<std::string> lines = Build(path, {"true", "exit 3"});
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Exeuted Post Build Event: \"true\", Return Value: 0\n");
  EXPECT_EQ(lines.back(), "Exeuted Post Build Event: \"exit 3\", Return Value: 3\n");
}

TEST(Qor1Build, CommandsRunThroughTheShell) {
  EXPECT_EQ(RunPostBuildCommand("exit 7"), 7);
  EXPECT_EQ(RunPostBuildCommand("test \"$(echo a b)\" = 'a b'"), 0);
  // The shell kills itself, so WIFSIGNALED holds and the result is 128 + 9 = 137.
  EXPECT_EQ(RunPostBuildCommand("kill -9 $$"), 128 + 9);
  EXPECT_EQ(RunPostBuildCommand("no-such-command-here 2>/dev/null"), 127);
}

TEST(Qor1Build, ASecondBuildIsRefusedWhileOneRuns) {
  testing_support::TempDir dir;
  std::string path = Write(dir, "bad.qor", "x");
  OutputLines output;
  CQor1Builder first, second;
  // The sleep keeps the first build running while the refusals below are checked.
  ASSERT_TRUE(first.Start({path, {"sleep 0.3"}, output.handle(), kLineMessage}));
  EXPECT_TRUE(first.IsRunning());
  EXPECT_FALSE(first.Start({path, {}, output.handle(), kLineMessage}));
  // A builder that never started is refused too, because the flag belongs to the process and not
  // to the object.
  EXPECT_FALSE(second.Start({path, {}, output.handle(), kLineMessage}));
  first.Join();
  EXPECT_TRUE(second.Start({path, {}, output.handle(), kLineMessage}));
  second.Join();
}

TEST(Qor1Build, StartsAndJoinsManyTimes) {
  OutputLines output;
  CQor1Builder builder;
  for (int i = 0; i < 200; ++i) {
    // Start refuses until the build before has cleared the flag, so the loop retries; once
    // accepted, Start joins the finished thread before it makes a new one.
    while (!builder.Start({"/nonexistent/none.qor", {}, output.handle(), kLineMessage}))
      std::this_thread::yield();
  }
  builder.Join();
  EXPECT_FALSE(output.lines().empty());
}

TEST(Qor1BuildLog, LevelsMakeLinesFromTheIncludeStack) {
  OutputLines output;
  Qor1SetBuildOutput(output.handle(), kLineMessage);
  Qor1BuildLog(QOR_LOG_MESSAGE, "plain %d", 1);
  Qor1BuildLog(QOR_LOG_WARNING, "no file yet");
  Qor1BuildLog(QOR_LOG_FILE_BEGINS, "/src/a%d.qor");  // a name, not a format
  Qor1BuildLog(QOR_LOG_FATAL, "(%d): error: Unsupported expression!", 12);
  Qor1BuildLog(QOR_LOG_FILE_BEGINS, "/src/b.qor");
  Qor1BuildLog(QOR_LOG_WARNING, ": inner");
  Qor1BuildLog(QOR_LOG_FILE_ENDS, "/src/b.qor");
  Qor1BuildLog(QOR_LOG_WARNING, ": outer");
  // One byte goes to the line end and one to the zero, so 1024 - 2 = 1022 characters stay.
  Qor1BuildLog(QOR_LOG_MESSAGE, "%s", std::string(3000, 'x').c_str());
  Qor1SetBuildOutput(nullptr, 0);
  Qor1BuildLog(QOR_LOG_MESSAGE, "dropped");

  std::vector<std::string> lines = output.lines();
  // Entering and leaving a file makes no line, and the text logged after the sink was cleared is
  // lost, which leaves six.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "plain 1\n");
  EXPECT_EQ(lines[1], "no file yet\n");
  EXPECT_EQ(lines[2], "/src/a%d.qor(12): error: Unsupported expression!\n");
  EXPECT_EQ(lines[3], "/src/b.qor: inner\n");
  EXPECT_EQ(lines[4], "/src/a%d.qor: outer\n");
  EXPECT_EQ(lines[5], std::string(1022, 'x') + "\n");  // 1024 bytes with the zero
}

TEST(Qor1BuildLog, OutputLinesPointAtFileLines) {
  struct Case {
    const char* line;
    bool found;
    const char* file;
    int number;
  };
  const Case cases[] = {
      {"/src/a.qor(12): error: x", true, "/src/a.qor", 12},
      {"/src/a.qor(7)", true, "/src/a.qor", 7},
      {"a(x)", true, "a", 0},
      {"no parentheses", false, "", 0},
      {"open (only", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    // For "a(x)" the digit loop stops at once and the line stays 0, while a missing parenthesis
    // gives no jump at all.
    auto jump = ParseOutputJump(c.line);
    ASSERT_EQ(bool(jump), c.found) << c.line;
    if (!jump) continue;
    EXPECT_EQ(jump->file, c.file) << c.line;
    EXPECT_EQ(jump->line, c.number) << c.line;
  }
  EXPECT_EQ(CQor1Builder::FolderOf("/src/x/a.qor"), "/src/x");
}

}  // namespace
