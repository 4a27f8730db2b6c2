// The compiler's entry point: options, the sources and their includes, linking and checking, both
// generators, and the two output files.
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/dinfile.h"
#include "driver_log.h"
#include "output_files.h"
#include "qorcompile/compiler_log.h"
#include "qorcompile/qor2cti.h"
#include "qorcompile/qor2din.h"
#include "qorcompile/qorcompile.h"
#include "qorparse/qorparse.h"
#include "source_set.h"

namespace {

using qordriver::Log;

constexpr const char* kUsage = "usage: qorparse filename.qor [-i include_dir] ";
constexpr const char* kOptionUsage = "usage: qorparse xx.qor [-i include_dir] ";

struct CtiFileDeleter {
  void operator()(CCtiFile* f) const { f->Delete(); }
};
struct DinFileDeleter {
  void operator()(CDinFile* f) const { f->Delete(); }
};

// The include directories of the options; false (after logging) for an unknown or incomplete
// option.
bool ReadOptions(int argc, char** argv, std::vector<std::string>& dirs) {
  for (int i = 2; i < argc; i += 2) {
    const char* option = argv[i] ? argv[i] : "";
    // Only the second character names the option.
    if (option[0] == '\0' || (option[1] != 'i' && option[1] != 'I')) {
      Log(QOR_LOG_MESSAGE, "Unknown parameters: %s\n", option);
      Log(QOR_LOG_MESSAGE, kOptionUsage);
      return false;
    }
    if (i + 1 >= argc || !argv[i + 1]) {
      Log(QOR_LOG_MESSAGE, "Parameter is incomplete: %s", option);
      Log(QOR_LOG_MESSAGE, kOptionUsage);
      return false;
    }
    std::string dir = argv[i + 1];
    if (dir.empty() || dir.back() != '/') dir += '/';
    dirs.push_back(std::move(dir));
  }
  return true;
}

int Compile(int argc, char** argv) {
  std::vector<std::string> dirs;
  if (!ReadOptions(argc, argv, dirs)) return -1;
  const std::string source = argv[1];
  qordriver::CSourceSet sources(std::move(dirs));  // frees every tree on every return
  _SQorTree* tree = nullptr;
  if (sources.ParseFile(source, 0, tree) != 0 || !tree) {
    Log(QOR_LOG_MESSAGE, "Failed to parse the file...");
    return -1;
  }
  Log(QOR_LOG_MESSAGE, "Begin linking...");
  QorLink(tree);
  if (QorFix(tree, 0, 0) != 0) {
    Log(QOR_LOG_MESSAGE, "Failed to fix the file...");
    return -1;
  }

  CQor2CtiNode ctiGenerator;
  CQor2Din dinGenerator;
  std::unique_ptr<CCtiFile, CtiFileDeleter> ctiFile(CCtiFile::CreateInstance());
  std::unique_ptr<CDinFile, DinFileDeleter> dinFile(CDinFile::CreateInstance());
  if (!ctiFile || !dinFile) throw std::bad_alloc();
  const qordriver::OutputNames names = qordriver::OutputNamesOf(source);

  _CtiInputInfo* catalogue = nullptr;
  if (!ctiGenerator.Generate(tree, catalogue)) {
    Log(QOR_LOG_MESSAGE, "Failed to generate cti file while linking!");
    return -1;
  }
  _DinInputInfo* program = nullptr;
  if (!dinGenerator.Generate(tree, program)) {
    Log(QOR_LOG_MESSAGE, "Failed to generate din file while linking!");
    return -1;
  }

  // Both files are written in full before either replaces what an earlier build left.
  qordriver::CTempOutput ctiTemp, dinTemp;
  if (!ctiTemp.Create(names.cti) || !ctiFile->WriteFile(ctiTemp.path().c_str(), catalogue)) {
    Log(QOR_LOG_MESSAGE, "Can not write the file: %s\n", names.cti.c_str());
    return -1;
  }
  if (!dinTemp.Create(names.din) || dinFile->WriteFile(dinTemp.path().c_str(), program) != 0) {
    Log(QOR_LOG_MESSAGE, "Can not write the file: %s\n", names.din.c_str());
    return -1;
  }
  if (qordriver::FatalLogged()) return -1;
  std::string failed;
  if (!qordriver::PutInPlace(dinTemp, ctiTemp, failed)) {
    Log(QOR_LOG_MESSAGE, "Can not write the file: %s\n", failed.c_str());
    return -1;
  }
  Log(QOR_LOG_MESSAGE, "============Build successfully==========");
  return 0;
}

std::mutex g_compileLock;  // one compile at a time: the log functions are process-wide

// The parser reports through the compiler's log function, at the compiler's plain-message level.
static_assert(QOR_LOG_LEVEL_MESSAGE == QOR_LOG_MESSAGE);

}  // namespace

extern "C" int main_qorentry(int argc, char** argv, QorLogFunc log) {
  std::lock_guard<std::mutex> lock(g_compileLock);
  qordriver::BeginLog(log);
  const bool hasSource = argc >= 2 && argv && argv[1];
  if (hasSource) Log(QOR_LOG_FILE_BEGINS, argv[1]);
  QorSetCompilerLog(&Log);
  QorSetLogFunc(&Log);
  Log(QOR_LOG_MESSAGE, "Compiling...");
  if (!hasSource) {
    Log(QOR_LOG_MESSAGE, kUsage);
    return -1;
  }
  try {
    return Compile(argc, argv);
  } catch (const std::bad_alloc&) {
    Log(QOR_LOG_WARNING, "error: out of memory while compiling %s\n", argv[1]);
  } catch (const std::exception& e) {
    Log(QOR_LOG_WARNING, "error: %s while compiling %s\n", e.what(), argv[1]);
  } catch (...) {
    Log(QOR_LOG_WARNING, "error: compiling %s failed\n", argv[1]);
  }
  return -1;
}
