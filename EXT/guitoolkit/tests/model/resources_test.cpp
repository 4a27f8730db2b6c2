/*
 * Checks how resources are looked up across several registered modules, and how a command's string
 * splits into status prompt and tooltip. The fixture registers three modules in the one shared
 * ResourceRegistry and chains two of them. The tests then switch the current module and watch
 * which module answers for an id. Because the registry outlives each test, what SetUp adds
 * TearDown takes out again.
 */
#include "guitoolkit/resources.h"

#include <gtest/gtest.h>

namespace {

// Three modules: a host program, a library in the chain and a second library, each with dialog
// 137; only the library has dialog 140 and only the host string 1.
class ResourceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.name = "host";
    host.dialogs[137] = {"Host Dialog", "MS Shell Dlg", 8};
    host.strings[1] = "host string";
    library.name = "library";
    library.dialogs[137] = {"New Session Dialog", "MS Shell Dlg", 8};
    library.dialogs[140] = {"Decoder View Filter Dialog", "MS Shell Dlg", 8};
    second.name = "second";
    second.dialogs[137] = {"Second", "MS Shell Dlg", 8};
    second.dialogs[141] = {"Only Second", "MS Shell Dlg", 8};
    hostHandle = registry.AddModule(host);
    libraryHandle = registry.AddModule(library);
    secondHandle = registry.AddModule(second);
    // The order of these calls is the search order of the chain. The host is left out on purpose,
    // so it can answer only while it is current.
    registry.AddToChain(libraryHandle);
    registry.AddToChain(secondHandle);
  }
  void TearDown() override {
    // A test may have removed one of these handles already, so removing an unknown handle must do
    // no harm.
    for (HINSTANCE handle : {hostHandle, libraryHandle, secondHandle}) registry.RemoveModule(handle);
    EXPECT_EQ(registry.Current(), nullptr);
  }
  std::string CaptionOf(UINT id) const {
    auto found = registry.FindDialog(id);
    return found ? found.resource->caption : "(none)";
  }

  ResourceRegistry& registry = ResourceRegistry::instance();
  ResourceModule host, library, second;
  HINSTANCE hostHandle{}, libraryHandle{}, secondHandle{};
};

TEST_F(ResourceRegistryTest, TheCurrentModuleIsSearchedFirstThenTheChainInOrder) {
  struct Case {
    const char* shows;
    // Points at the fixture's handle; nullptr stands for having no current module.
    HINSTANCE* current;
    UINT id;
    const char* caption;
  };
  const Case cases[] = {
      {"no current module: the first of the chain", nullptr, 137, "New Session Dialog"},
      {"the host current: its own template wins", &hostHandle, 137, "Host Dialog"},
      {"the host current: the chain gives what it has not", &hostHandle, 140, "Decoder View Filter Dialog"},
      {"the second library current", &secondHandle, 137, "Second"},
      {"further down the chain", &libraryHandle, 141, "Only Second"},
      {"nobody has it", &hostHandle, 999, "(none)"},
  };
  for (const Case& c : cases) {
    registry.SetCurrent(c.current ? *c.current : nullptr);
    // With the library current, 141 is missing there and is found in the second library through
    // the chain. 137 exists in all three modules, so its caption tells which one was searched
    // first.
    EXPECT_EQ(CaptionOf(c.id), c.caption) << c.shows;
  }
  registry.SetCurrent(hostHandle);
  // The result also names the module that owns the resource, which differs from the current one
  // when the chain supplied it.
  EXPECT_EQ(registry.FindDialog(137).module, hostHandle);
  EXPECT_EQ(registry.FindDialog(140).module, libraryHandle);
  registry.SetCurrent(nullptr);
}

TEST_F(ResourceRegistryTest, AModuleOutsideTheChainIsFoundOnlyWhileCurrent) {
  // String 1 exists only in the host, and a string nobody has loads as empty text.
  EXPECT_EQ(registry.LoadString(1), "");
  registry.SetCurrent(hostHandle);
  EXPECT_EQ(registry.LoadString(1), "host string");
  registry.SetCurrent(nullptr);
  EXPECT_EQ(registry.LoadString(1), "");
}

TEST_F(ResourceRegistryTest, RemovedModulesAndUnknownHandlesAreGone) {
  registry.SetCurrent(libraryHandle);
  // Removal must clear the module both as the current one and from the chain. 137 then falls to
  // the second library, and 140, which only this module had, is found nowhere.
  registry.RemoveModule(libraryHandle);
  EXPECT_EQ(registry.Current(), nullptr);
  EXPECT_EQ(registry.Module(libraryHandle), nullptr);
  EXPECT_EQ(CaptionOf(137), "Second");
  EXPECT_EQ(CaptionOf(140), "(none)");

  registry.SetCurrent(reinterpret_cast<HINSTANCE>(uintptr_t(0xDEAD)));
  EXPECT_EQ(registry.Current(), nullptr);
  // A handle that was never registered is ignored, both as current module and in the chain, so
  // lookups answer as before.
  registry.AddToChain(reinterpret_cast<HINSTANCE>(uintptr_t(0xDEAD)));
  EXPECT_EQ(CaptionOf(137), "Second");

  ResourceModule again;
  HINSTANCE fresh = registry.AddModule(again);
  EXPECT_NE(fresh, libraryHandle) << "handles are never reused";
  registry.RemoveModule(fresh);
}

TEST(CommandStrings, StatusPromptBeforeTheNewlineTooltipAfterIt) {
  struct Case {
    std::string text, status, tooltip;
  };
  const Case cases[] = {
      {"Create a new session\nNew", "Create a new session", "New"},
      {"Show Hex View", "Show Hex View", ""},
      {"\nTooltip only", "", "Tooltip only"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // The newline is the divider: without one the whole text is the status prompt, and with one at
    // the start the status prompt is empty.
    CommandPrompt prompt = SplitCommandString(c.text);
    EXPECT_EQ(prompt.status, c.status) << c.text;
    EXPECT_EQ(prompt.tooltip, c.tooltip) << c.text;
  }
}

}  // namespace
