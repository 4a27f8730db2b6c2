// Runs a fuzz target's entry point once on each file given, or on each file below each folder
// given, in name order: the committed seeds and reproducers of a fuzz target as a test. A crash or
// a sanitizer report ends the run; the file that caused it is named on stderr first.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Present only in sanitizer builds: called before a sanitizer ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

// The file being run, written before each input so that the crash paths can name it.
char g_current[4096];

void NameCurrent() {
  static const char kPrefix[] = "fuzz replay: failed on ";
  (void)!write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  (void)!write(STDERR_FILENO, g_current, std::strlen(g_current));
  (void)!write(STDERR_FILENO, "\n", 1);
}

void OnFatalSignal(int sig) {
  NameCurrent();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Signals that a sanitizer already handles keep its handler, which reports through the callback.
void CatchFatalSignals() {
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(sig, OnFatalSignal);
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(NameCurrent);
}

bool Collect(const fs::path& path, std::vector<fs::path>& files) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    files.push_back(path);
    return true;
  }
  if (!fs::is_directory(path, ec)) return false;
  std::vector<fs::path> found;
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) found.push_back(it->path());
  if (ec) return false;
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

// The whole file in a buffer of exactly its size, so that a read past the end is seen.
bool Load(const fs::path& path, std::unique_ptr<uint8_t[]>& bytes, size_t& size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<char> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  size = content.size();
  bytes = std::make_unique<uint8_t[]>(size);
  std::copy(content.begin(), content.end(), bytes.get());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (!Collect(argv[i], files)) {
      std::fprintf(stderr, "fuzz replay: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  CatchFatalSignals();
  for (const fs::path& file : files) {
    std::snprintf(g_current, sizeof g_current, "%s", file.c_str());
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    if (!Load(file, bytes, size)) {
      std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
      return 1;
    }
    LLVMFuzzerTestOneInput(bytes.get(), size);
  }
  std::printf("fuzz replay: ran %zu files\n", files.size());
  return 0;
}
