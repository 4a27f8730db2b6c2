/*
 * Runs tshark as a child process and turns its printed text into rows and fields. RunTshark finds
 * the program, collects its standard output and judges success by the exit status; TsharkFields
 * and TsharkPdml build the arguments, call it and parse what comes back. Failures are returned as
 * error text, except by TsharkPdml, which gives an empty list.
 */
#include "testing/tshark.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Keeps empty parts: an empty line gives one, and two separators in a row give an empty one
// between them. TsharkFields relies on this, because a field absent from a packet is printed as
// nothing.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = line.find(separator, start);
    parts.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// The value of attribute name of one PDML element line; empty when it has none.
std::string Attribute(const std::string& line, const std::string& name) {
  // The leading blank keeps "name" from matching inside "showname", and the equals sign keeps
  // "show" from matching its beginning.
  const std::string key = " " + name + "=\"";
  const size_t at = line.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + key.size();
  const size_t end = line.find('"', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

fs::path FindTshark() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // A shell would read an empty entry as the current folder; here it is passed over.
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / "tshark";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

TsharkRun RunTshark(const std::vector<std::string>& arguments) {
  TsharkRun run;
  const fs::path tshark = FindTshark();
  if (tshark.empty()) {
    run.error = "tshark is not on the search path";
    return run;
  }
  std::vector<std::string> args{tshark.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must stay unchanged until the child has
  // been started.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec, so that tshark processes started at the same time do not hold each other's
  // pipes open; the child's standard output is a copy that stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.error = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  // posix_spawn rather than fork: callers run tshark from several threads at once.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Messages on standard error are dropped, so they cannot mix with the output that gets parsed.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    // posix_spawn returns its error code and need not set errno.
    run.error = std::string("cannot start tshark: ") + std::strerror(spawned);
    return run;
  }
  // The pipe is drained before the wait. A child with more output than the pipe holds would
  // otherwise block in its write while the parent waited for it to end.
  char buffer[65536];
  for (;;) {
    // This returns 0 only when no write end is open any more, which is why the parent closed its
    // own copy first.
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0)
      run.output.append(buffer, size_t(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // This is the raw wait status, not the exit code: on Linux an exit with 2 shows as 512.
  if (!run.ok) run.error = "tshark failed (status " + std::to_string(status) + ")";
  return run;
}

TsharkTable TsharkFields(const fs::path& file, const std::vector<std::string>& fields,
                         const std::vector<std::string>& preferences) {
  std::vector<std::string> args{"-n", "-r", file.string(), "-T", "fields"};
  // Tabs part the columns, repeated values of a field are joined by commas, and nothing is quoted,
  // so a row can be split at tabs alone.
  for (const char* option : {"separator=/t", "occurrence=a", "aggregator=,", "quote=n"}) {
    args.push_back("-E");
    args.push_back(option);
  }
  for (const std::string& p : preferences) {
    args.push_back("-o");
    args.push_back(p);
  }
  for (const std::string& f : fields) {
    args.push_back("-e");
    args.push_back(f);
  }
  TsharkTable table;
  const TsharkRun run = RunTshark(args);
  if (!run.ok) {
    table.error = run.error + " on " + file.string();
    return table;
  }
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> row = Split(line, '\t');
    // A tab inside a value would shift the columns after it. One odd row therefore discards the
    // whole table: with three fields asked for, a row of four parts is an error.
    if (row.size() != fields.size()) {
      table.error = "tshark printed a row of " + std::to_string(row.size()) + " fields instead of " +
                    std::to_string(fields.size()) + " for " + file.string();
      table.rows.clear();
      return table;
    }
    table.rows.push_back(std::move(row));
  }
  table.ok = true;
  return table;
}

std::vector<std::vector<PdmlField>> TsharkPdml(const fs::path& file) {
  std::vector<std::vector<PdmlField>> packets;
  const TsharkRun run = RunTshark({"-n", "-r", file.string(), "-T", "pdml"});
  if (!run.ok) return packets;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (line.compare(first, 8, "<packet>") == 0) {
      packets.emplace_back();
      continue;
    }
    // Elements before the first packet have nowhere to go. Nested fields are stored flat, in the
    // order they are printed.
    if (packets.empty() || (line.compare(first, 7, "<field ") != 0 && line.compare(first, 7, "<proto ") != 0))
      continue;
    PdmlField f;
    f.name = Attribute(line, "name");
    // A missing attribute comes back as empty text, which strtoul turns into 0.
    f.pos = uint32_t(std::strtoul(Attribute(line, "pos").c_str(), nullptr, 10));
    f.size = uint32_t(std::strtoul(Attribute(line, "size").c_str(), nullptr, 10));
    f.show = Attribute(line, "show");
    packets.back().push_back(std::move(f));
  }
  return packets;
}

}  // namespace testing_support
