// Every program the generator makes from real sources is one the machine accepts: the shipped
// protocols as the build compiled them into the installation tree, and the parser's sample
// sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "din_test_util.h"
#include "dissector/cpu.h"
#include "dissector/ctifile.h"
#include "dissector/dinfile.h"
#include "qorcompile/qorcompile.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Looks at dir itself and not below it, in no particular order. A directory that cannot be opened
// gives an empty list through ec instead of an exception, so the callers check for an empty
// result.
std::vector<fs::path> Sources(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".qor") files.push_back(e.path());
  }
  return files;
}

// A log function for main_qorentry that drops everything; the sample sources that fail would
// otherwise fill the test output.
void Quiet(int, const char*, ...) {}

#ifdef TALVEX_DIST_PROTOCOLS
// Compiled only where the build names the directory of the shipped sources.
TEST(ShippedSources, EveryShippedProtocolIsInTheTreeAndAccepted) {
  const std::vector<fs::path> sources = Sources(TALVEX_DIST_PROTOCOLS);
  ASSERT_FALSE(sources.empty());
  for (const fs::path& src : sources) {
    // The compiled files carry the source's name without its extension, so a source that was not
    // built shows up as a file that cannot be read.
    const fs::path base = fs::path(TALVEX_TREE) / "protocol" / src.stem();
    CDinFile* din = CDinFile::CreateInstance();
    _DinInputInfo* program = nullptr;
    EXPECT_EQ(din->ReadFile((base.string() + ".din").c_str(), program), 0) << base;
    // Stays null when reading gave no program, which the check above has then reported.
    if (program) {
      EXPECT_EQ(CDinProgram::Check(program), 0) << base;
    }
    din->Delete();
    CCtiFile* cti = CCtiFile::CreateInstance();
    EXPECT_TRUE(cti->ReadFile((base.string() + ".cti").c_str())) << base;
    cti->Delete();
  }
}
#endif

// Sources that compile give programs that pass the machine's load check; the others fail
// before a file is written.
TEST(ShippedSources, SampleSourcesCompileToAcceptedPrograms) {
  const fs::path root = fs::path(TALVEX_TEST_DATA) / "../../../../EXT/qorparse";
  std::vector<fs::path> sources = Sources(root / "tests/data");
  // Both sets are tried alike; the seeds may fail to compile, which the loop allows for.
  for (const fs::path& p : Sources(root / "fuzz/seeds")) sources.push_back(p);
  ASSERT_FALSE(sources.empty());
  int built = 0;
  for (const fs::path& src : sources) {
    // A directory for each source keeps the outputs out of the source tree and away from the next
    // source's check.
    testing_support::TempDir dir;
    const fs::path copy = dir.path() / src.filename();
    fs::copy_file(src, copy);
    // The copy stands alone in its directory, so the files it includes are found through -i in the
    // original one.
    std::string a0 = "qorc", a1 = copy.string(), a2 = "-i", a3 = src.parent_path().string();
    // The null at the end is not counted in the 4 passed below.
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    const int result = main_qorentry(4, argv, &Quiet);
    const fs::path din = dir.path() / (src.stem().string() + ".din");
    if (result != 0) {
      EXPECT_FALSE(fs::exists(din)) << src;
      continue;
    }
    ++built;
    CDinFile* file = CDinFile::CreateInstance();
    _DinInputInfo* program = nullptr;
    EXPECT_EQ(file->ReadFile(din.c_str(), program), 0) << src;
    if (program) {
      EXPECT_EQ(CDinProgram::Check(program), 0) << src;
    }
    file->Delete();
  }
  // Failing sources are accepted one by one, so at least 4 must build or the test would prove
  // little.
  EXPECT_GT(built, 3);
}

}  // namespace
