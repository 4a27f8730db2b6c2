#include "forgebench/qor1build.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "qorcompile/qorcompile.h"

extern char** environ;

namespace {

constexpr size_t kLineBytes = 1024;

// One build at a time in the process: the log callback has no context of its own.
std::atomic<bool> g_building{false};
// Where the build in progress sends its lines; guarded by g_sinkMutex (set and cleared by the
// build thread, read by the callback on that thread, but the guard keeps a stray late call safe).
std::mutex g_sinkMutex;
HWND g_output = nullptr;
UINT g_message = 0;
// The files being compiled, innermost last; used by the build thread only.
std::vector<std::string> g_includeStack;

void PostLine(const char* prefix, const char* format, va_list args) {
  HWND output;
  UINT message;
  {
    std::lock_guard lock(g_sinkMutex);
    output = g_output;
    message = g_message;
  }
  if (!output) return;
  auto* line = new char[kLineBytes];
  int used = std::snprintf(line, kLineBytes, "%s", prefix);
  size_t at = std::min<size_t>(used < 0 ? 0 : size_t(used), kLineBytes - 2);
  int written = std::vsnprintf(line + at, kLineBytes - 1 - at, format, args);
  at = std::min<size_t>(at + (written < 0 ? 0 : size_t(written)), kLineBytes - 2);
  line[at] = '\n';
  line[at + 1] = '\0';
  if (!::PostMessage(output, message, 0, reinterpret_cast<LPARAM>(line))) delete[] line;
}

}  // namespace

void Qor1BuildLog(int level, const char* format, ...) {
  if (!format) return;
  if (level == QOR_LOG_FILE_BEGINS) {
    g_includeStack.emplace_back(format);  // the file name itself, no conversion
    return;
  }
  if (level == QOR_LOG_FILE_ENDS) {
    if (!g_includeStack.empty()) g_includeStack.pop_back();
    return;
  }
  va_list args;
  va_start(args, format);
  const char* prefix = "";
  if (level != QOR_LOG_MESSAGE && !g_includeStack.empty()) prefix = g_includeStack.back().c_str();
  PostLine(prefix, format, args);
  va_end(args);
}

void Qor1SetBuildOutput(HWND output, UINT message) {
  g_includeStack.clear();
  std::lock_guard lock(g_sinkMutex);
  g_output = output;
  g_message = message;
}

int RunPostBuildCommand(const std::string& command) {
  // The user's own command is the feature here: it goes to the shell as written.
  char shell[] = "/bin/sh", dashC[] = "-c";
  std::string text = command;
  char* argv[] = {shell, dashC, text.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::optional<SOutputJump> ParseOutputJump(std::string_view line) {
  line = line.substr(0, kLineBytes);
  size_t open = line.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = line.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  SOutputJump jump{std::string(line.substr(0, open)), 0};
  for (size_t i = open + 1; i < close && line[i] >= '0' && line[i] <= '9'; ++i) {
    jump.line = jump.line * 10 + (line[i] - '0');
    if (jump.line > 100000000) return std::nullopt;  // no source has that many lines
  }
  return jump;
}

std::string CQor1Builder::FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool CQor1Builder::Start(SRequest request) {
  bool idle = false;
  if (!g_building.compare_exchange_strong(idle, true)) return false;
  Join();  // a finished thread of an earlier build
  m_running = true;
  m_thread = std::thread([this, request = std::move(request)]() mutable {
    Run(std::move(request));
    m_running = false;
    g_building = false;
  });
  return true;
}

void CQor1Builder::Join() {
  if (m_thread.joinable()) m_thread.join();
}

void CQor1Builder::Run(SRequest request) {
  Qor1SetBuildOutput(request.output, request.message);
  std::vector<std::string> args = {"qorc", request.path, "-i", FolderOf(request.path)};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  (void)main_qorentry(int(args.size()), argv.data(), &Qor1BuildLog);
  for (const std::string& command : request.commands) {
    int result = RunPostBuildCommand(command);
    Qor1BuildLog(QOR_LOG_MESSAGE, "Exeuted Post Build Event: \"%s\", Return Value: %d", command.c_str(),
                 result);
  }
  Qor1SetBuildOutput(nullptr, 0);
}
