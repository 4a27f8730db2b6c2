// The application catalogue reader over arbitrary "apps.conf" files: every application read is
// copied and destroyed again, so the sanitizers see the instance records' ownership too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>

#include "Nucleus/sessionapp.h"
#include "Nucleus/sessionmanager.h"
#include "testing/install_dirs.h"
#include "testing/temp_dir.h"
#include "testing/xml_startup.h"

namespace {

class Manager : public CSessionManager {
 public:
  explicit Manager(CDirManager* dirs) : CSessionManager(dirs) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::StartXml();
  static testing_support::TempDir tree;  // an installation tree of which only conf/ is used
  static testing_support::DirsAt dirs(tree.withSlash() + "bin/libdissector.so");
  static const std::string conf = [] {
    std::filesystem::create_directories(tree.path() / "conf");
    return (tree.path() / "conf" / "apps.conf").string();
  }();
  FILE* file = std::fopen(conf.c_str(), "wb");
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
