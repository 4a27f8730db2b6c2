/*
 * Loads a small plugin from an absolute path, calls its export and maps the function's address
 * back to the library file, then checks the inputs that must fail.
 */
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(DynLib, FindsExportsOfALibraryOpenedByAbsolutePath) {
  std::string error;
  void* lib = dynlib::Open(TEST_PLUGIN_PATH, &error);
  ASSERT_NE(lib, nullptr) << error;
  auto answer = reinterpret_cast<int (*)()>(dynlib::FindExport(lib, "TestPluginAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(dynlib::FindExport(lib, "TestPluginHidden"), nullptr) << "only marked symbols are exported";
  EXPECT_EQ(dynlib::FindExport(lib, "NoSuchExport"), nullptr);

  // Must run before Close, while the address still belongs to a loaded library. The expected path
  // is canonical, with symbolic links resolved.
  EXPECT_EQ(dynlib::PathOfLoadedFile(reinterpret_cast<void*>(answer)),
            std::filesystem::canonical(TEST_PLUGIN_PATH).string());
  dynlib::Close(lib);
}

TEST(DynLib, RefusesRelativeAndMissingPaths) {
  std::string error;
  // The error must mention "absolute", which tells this refusal from a failed load.
  EXPECT_EQ(dynlib::Open("test_plugin.so", &error), nullptr);
  EXPECT_NE(error.find("absolute"), std::string::npos);
  EXPECT_EQ(dynlib::Open("/nonexistent/lib.so", &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(dynlib::FindExport(nullptr, "x"), nullptr);
  EXPECT_EQ(dynlib::PathOfLoadedFile(nullptr), "");
}

}  // namespace
