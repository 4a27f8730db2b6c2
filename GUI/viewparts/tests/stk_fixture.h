#pragma once

// The example stack Ethernet_802_3 -> IP -> {defrag, UDP, TCP} (and a DNS protocol that a test may
// put on top of UDP) in a small installation tree, with catalogues for stack-editing models.

#include <memory>

#include "dissector/stkeditor.h"
#include "install_tree.h"
#include "testing/delete_with.h"
#include "testing/gtest/xml_environment.h"

struct StkTree {
  using Helper = testing_support::Owned<CStkEditorHelper, &CStkEditorHelper::DeleteInstance>;

  install_tree::Tree tree;
  std::unique_ptr<install_tree::ProtocolCatalogue> protocols;
  std::unique_ptr<install_tree::StackCatalogue> stacks;

  StkTree() {
    install_tree::AddDefaultProtocols(tree);
    tree.AddSimpleProtocol("DNS", {{"DNSHeader.id", 3}});
    tree.AddStack("stk/Ethernet_IP.stk", install_tree::DefaultStackText());
    tree.AddStack("stk/Single.stk",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><protocol_stack>"
                  "<protocol name=\"Ethernet_802_3\" pid=\"0\" protocol_type=\"din\"/></protocol_stack>");
    protocols = tree.MakeProtocolCatalogue();
    stacks = std::make_unique<install_tree::StackCatalogue>(tree.dirs(), protocols.get());
  }
  std::string Path(const char* stack) const { return (tree.stk() / stack).string(); }
  Helper Load(const char* stack) {
    Helper helper(CStkEditorHelper::CreateInstance(protocols.get(), stacks.get()));
    EXPECT_EQ(helper->LoadStk(Path(stack).c_str()), 0) << stack;
    return helper;
  }
};
