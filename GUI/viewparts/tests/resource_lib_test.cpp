/*
 * Checks which module's template a dialog lookup finds when a host and the library both use one
 * number. HostModule registers its own dialog under IDD_NEW_SESSION, so the caption that Dialog137
 * returns tells which module answered. The answer depends on the current module in the one
 * ResourceRegistry that the tests share, so the fixture clears that state after each of its tests.
 */
#include <gtest/gtest.h>

#include "guitoolkit/resources.h"
#include "viewparts/resource_ids.h"
#include "viewparts/resourcelib.h"

namespace {

// A host with resources of its own, as the notation IDE has (its dialog 137 is not the new-session
// dialog).
struct HostModule {
  // The dialog is filled in before AddModule, whose handle the destructor needs to take the module
  // out again.
  HostModule() {
    resources.name = "host";
    resources.dialogs[IDD_NEW_SESSION] = {"New Stack Or QOR.1 File", "MS Shell Dlg", 8};
    handle = ResourceRegistry::instance().AddModule(resources);
  }
  ~HostModule() { ResourceRegistry::instance().RemoveModule(handle); }
  ResourceModule resources;
  HINSTANCE handle;
};

std::string Dialog137() {
  auto found = ResourceRegistry::instance().FindDialog(IDD_NEW_SESSION);
  return found ? found.resource->caption : "(none)";
}

class ResourceLib : public ::testing::Test {
 protected:
  // Runs after the test body's locals are gone, a HostModule included, and restores the state the
  // first test expects: nothing current, no external handle.
  void TearDown() override {
    SetExternalResourceHandle(nullptr);
    ResourceRegistry::instance().SetCurrent(nullptr);
  }
};

TEST_F(ResourceLib, TheLibraryIsInTheChainFromTheStart) {
  auto& registry = ResourceRegistry::instance();
  ASSERT_NE(GetGuiResourceLibInstance(), nullptr);
  EXPECT_EQ(registry.Module(GetGuiResourceLibInstance())->name, "viewparts");
  EXPECT_EQ(registry.Current(), nullptr);
  EXPECT_EQ(Dialog137(), "New Session Dialog") << "found along the chain while nothing is current";
  EXPECT_EQ(GetExternalResourceHandle(), nullptr);
  EnableGuiResourceLib();
  // The second call checks that enabling twice still leaves the library current.
  EnableGuiResourceLib();
  EXPECT_EQ(registry.Current(), GetGuiResourceLibInstance());
}

TEST_F(ResourceLib, InTheAnalyserASwitchScopeLeavesTheLibraryCurrent) {
  EnableGuiResourceLib();
  { CResourceHandleSwitch scope; }
  EXPECT_EQ(ResourceRegistry::instance().Current(), GetGuiResourceLibInstance());
  EXPECT_EQ(GetExternalResourceHandle(), nullptr);
}

TEST_F(ResourceLib, InAHostWithItsOwnResourcesASwitchScopeLendsTheLibrary) {
  HostModule host;
  auto& registry = ResourceRegistry::instance();
  registry.SetCurrent(host.handle);
  EXPECT_EQ(SetExternalResourceHandle(host.handle), host.handle);
  EXPECT_EQ(GetExternalResourceHandle(), host.handle);
  EXPECT_EQ(Dialog137(), "New Stack Or QOR.1 File") << "the host's own template while it is current";
  {
    CResourceHandleSwitch scope;
    EXPECT_EQ(registry.Current(), GetGuiResourceLibInstance());
    EXPECT_EQ(Dialog137(), "New Session Dialog");
  }
  EXPECT_EQ(registry.Current(), host.handle);
  EXPECT_EQ(Dialog137(), "New Stack Or QOR.1 File");
  // The host is current here but has only one dialog, so this lookup has to go past it.
  EXPECT_EQ(registry.FindDialog(IDD_DISPLAY_FILTER).module, GetGuiResourceLibInstance())
      << "what the host has not comes from the library along the chain";
}

}  // namespace
