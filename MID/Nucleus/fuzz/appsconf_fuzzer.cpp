// The application catalogue reader over arbitrary "apps.conf" files: every application read is
// copied and destroyed again, so the sanitizers see the instance records' ownership too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>

#include "Nucleus/sessionapp.h"
#include "Nucleus/sessionmanager.h"
#include "dissector/dirmanager.h"
#include "dissector/xml.h"

namespace {

class DirsAt : public CDirManager {
 public:
  explicit DirsAt(const std::string& libraryPath) : CDirManager(libraryPath) {}
};

class Manager : public CSessionManager {
 public:
  explicit Manager(CDirManager* dirs) : CSessionManager(dirs) {}
};

// A tree of its own below the temporary folder, removed at exit.
struct Tree {
  std::string root;
  Tree() : root((std::filesystem::temp_directory_path() / "talvex-appsconf-XXXXXX").string()) {
    if (!mkdtemp(root.data())) std::abort();
    std::filesystem::create_directories(root + "/conf");
  }
  ~Tree() { std::filesystem::remove_all(root); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CXercesCtrler xml;
  static Tree tree;
  static DirsAt dirs(tree.root + "/bin/libdissector.so");
  FILE* file = std::fopen((tree.root + "/conf/apps.conf").c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  Manager manager(&dirs);
  std::list<_SSessionApp*>* apps = nullptr;
  if (manager.GetAvailableSessionApps(apps) != 0) {
    if (apps) __builtin_trap();
    return 0;
  }
  for (const _SSessionApp* app : *apps) {
    _SSessionApp copy(*app);
    if (copy.instances.size() != app->instances.size()) __builtin_trap();
    for (const auto& [name, instance] : copy.instances)
      if (!instance || instance.get() == app->instances.at(name).get()) __builtin_trap();
  }
  return 0;
}
