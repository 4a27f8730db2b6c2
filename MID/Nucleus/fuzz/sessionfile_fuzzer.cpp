// The session document reader over arbitrary documents: what it reads must save again, and what
// Save writes must load again. The session has a real main view builder and result files; every
// file it writes lies in a folder of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Nucleus/sessionfile.h"
#include "Nucleus/sessionresfiles.h"
#include "presenter/decviewbuilder.h"
#include "testing/fake_session.h"
#include "testing/temp_dir.h"
#include "testing/xml_startup.h"

namespace {

class Session final : public testing_support::FakeSession {
 public:
  Session(const testing_support::TempDir& dir, const char* document) {
    runMode = RUN_MODE_OPEN;
    sessionDir = dir.withSlash();
    sessionFileName = (dir.path() / document).string();
    builder = CDecViewBuilder::CreateInstance(this, nullptr, 64, 4096, 4096);
    if (builder == nullptr) std::abort();
  }
  ~Session() override { builder->DeleteInstance(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  CDecViewBuilder* GetDecViewBuilder() override { return builder; }
  int CreateResFile(std::string& name, const std::string& ext, int type) override {
    return results.CreateResFile(name, ext, type);
  }
  void GetResFileList(std::list<std::string>& out) override { results.GetResFileList(out); }
  int GetResFileGuiType(std::string name) override { return results.GetResFileGuiType(name); }

  CDecViewBuilder* builder = nullptr;
  CSessionResFiles results{this};
};

// Reads every record the document holds, within the capacities given.
void ReadBack(CSessionFile& document) {
  SProbe probes[4];
  const int count = document.GetProbes(probes, 4);
  if (count < 0 || count > 4 || count > document.GetProbeCount()) __builtin_trap();
  for (int i = 0; i < document.GetProbeCount(); ++i) {
    SProbePort ports[4];
    const int n = document.GetPorts(i, ports, 4);
    if (n < 0 || n > 4 || n > document.GetPortCount(i)) __builtin_trap();
  }
  std::list<_SSessionApp*>* apps = nullptr;
  document.GetActivatedApps(apps);
  if (apps == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::StartXml();
  static testing_support::TempDir dir;
  Session session(dir, "s.jex");
  FILE* file = std::fopen(session.sessionFileName.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  CSessionFile document(&session, nullptr);
  if (document.Load() != 0) return 0;
  ReadBack(document);
  if (document.Save() != 0) __builtin_trap();  // whatever was read can be written

  Session reopened(dir, "s.jex");
  CSessionFile again(&reopened, nullptr);
  if (again.Load() != 0) __builtin_trap();  // and what was written can be read
  if (again.GetProbeCount() != document.GetProbeCount()) __builtin_trap();
  ReadBack(again);
  return 0;
}
