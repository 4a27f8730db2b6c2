/*
 * Finds tshark on the search path, runs it as a child process and turns its standard output into a
 * table of texts. The argument vector is built first, then the output is read through a pipe until
 * it ends, the exit status is collected, and only then is the text parsed. Each failure returns
 * early with an error text and ok still false, so callers check ok before using the rows.
 */
#include "tshark_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace oracle {

namespace fs = std::filesystem;

fs::path FindTshark() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::stringstream in(dirs);
  std::string dir;
  while (std::getline(in, dir, ':')) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / "tshark";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

namespace {

// Keeps empty parts, so a field without a value still holds its column: "a\t\tb" gives "a", "" and
// "b", and an empty line gives one empty part.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = line.find(separator, start);
    parts.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

TsharkTable RunTshark(const fs::path& tshark, const fs::path& file,
                      const std::vector<std::string>& preferences, const std::vector<std::string>& fields) {
  TsharkTable table;
  // The tab separator here must match the one given to Split below.
  std::vector<std::string> args{
      tshark.string(), "-n", "-r",           file.string(), "-T",           "fields", "-E",
      "separator=/t",  "-E", "occurrence=a", "-E",          "aggregator=,", "-E",     "quote=n"};
  for (const std::string& p : preferences) {
    args.push_back("-o");
    args.push_back(p);
  }
  for (const std::string& f : fields) {
    args.push_back("-e");
    args.push_back(f);
  }
  std::vector<char*> argv;
  // These pointers refer to the strings inside args, which must stay unchanged until the spawn
  // call.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec, so that tshark processes started at the same time do not hold each other's pipes.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    table.error = std::string("pipe: ") + std::strerror(errno);
    return table;
  }
  // posix_spawn rather than fork: the runner is called from several threads at once.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard output does not inherit close-on-exec, so it survives into tshark.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawn returns the error number itself, so errno is not consulted.
    table.error = std::string("cannot start tshark: ") + std::strerror(spawned);
    ::close(out[0]);
    ::close(out[1]);
    return table;
  }
  ::close(out[1]);
  std::string text;
  char buffer[65536];
  // Drains the pipe before waiting: a child blocked on a full pipe would never exit. End of file
  // arrives only because the parent's write end is already closed.
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    table.error = "tshark failed on " + file.string() + " (status " + std::to_string(status) + ")";
    return table;
  }
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> row = Split(line, '\t');
    // One column is expected per requested field; a tab inside a value would also change the
    // width.
    if (row.size() != fields.size()) {
      table.error = "tshark printed a row of " + std::to_string(row.size()) + " fields instead of " +
                    std::to_string(fields.size()) + " for " + file.string();
      return table;
    }
    table.rows.push_back(std::move(row));
  }
  table.ok = true;
  return table;
}

}  // namespace oracle
