#pragma once

// A small installation tree in a temporary folder, with directory manager, protocol catalogue and
// stack catalogue over it, for the tests of protocols and stacks.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dissector/dirmanager.h"
#include "dissector/protocolmanager.h"
#include "dissector/stkmanager.h"
#include "testing/install_dirs.h"
#include "testing/protocols/cti_builder.h"
#include "testing/protocols/din_assembler.h"
#include "testing/temp_dir.h"

namespace install_tree {

namespace fs = std::filesystem;

using testing_support::DirsAt;

/// The catalogues' destructors are protected: the process-wide ones live until exit, the tests'
/// own ones end with the test.
class ProtocolCatalogue : public CProtocolManager {
 public:
  using CProtocolManager::CProtocolManager;
};
class StackCatalogue : public CStkManager {
 public:
  using CStkManager::CStkManager;
};

/// Where the reassembly module doubles were built; mode: 0 no export, 1 NULL object, 2 failing
/// Init, 3 success, 4 an object from the first factory call only.
inline fs::path ReasmDouble(int mode) {
  return fs::path(REASM_DOUBLE_DIR) / ("reasm_double_" + std::to_string(mode) + ".so");
}

/// A tree root/{bin,stk,protocol,reasm,conf} below a temporary folder.
class Tree {
 public:
  Tree() : dirs_(dir_.withSlash() + "bin/libdissector.so") {
    for (const char* sub : {"bin", "stk", "protocol", "reasm", "conf"})
      fs::create_directory(dir_.path() / sub);
  }

  fs::path root() const { return dir_.path(); }
  fs::path stk() const { return dir_.path() / "stk"; }
  fs::path protocol() const { return dir_.path() / "protocol"; }
  fs::path reasm() const { return dir_.path() / "reasm"; }
  CDirManager* dirs() { return &dirs_; }

  /// Writes name.cti from catalogue and, when program is given, name.din.
  void AddProtocol(const std::string& name, testing_support::CtiBuilder& catalogue,
                   testing_support::DinBuilder* program) {
    catalogue.Write(protocol() / (name + ".cti"));
    if (program) program->Write(protocol() / (name + ".din"));
  }

  /// A protocol whose catalogue has a root compound "<name>Header" (id 1) holding one field per
  /// entry of fields (unique name and id), and a program of one instruction.
  void AddSimpleProtocol(const std::string& name,
                         const std::vector<std::pair<std::string, uint16_t>>& fields = {},
                         const std::string& organization = "Halvorn") {
    std::vector<testing_support::CtiNode> members;
    for (const auto& [unique, id] : fields) members.push_back(testing_support::Field(4, id, unique, 8));
    testing_support::CtiBuilder catalogue;
    catalogue.Organization(organization).Root(testing_support::Compound(1, name + "Header", members));
    testing_support::DinBuilder program =
        testing_support::AssembleDin(".ieids 300\n.const 7\n.const 9\nEND\n");
    AddProtocol(name, catalogue, &program);
  }

  /// Copies a reassembly module double into reasm/ as name.so.
  void AddModule(int mode, const std::string& name) {
    fs::copy_file(ReasmDouble(mode), reasm() / (name + ".so"), fs::copy_options::overwrite_existing);
  }

  /// Writes a stack file into stk/ (or any folder below the root given as a relative path).
  void AddStack(const std::string& relativePath, const std::string& text) {
    std::ofstream(root() / relativePath, std::ios::binary) << text;
  }

  std::unique_ptr<ProtocolCatalogue> MakeProtocolCatalogue() {
    return std::make_unique<ProtocolCatalogue>(&dirs_);
  }

 private:
  testing_support::TempDir dir_;
  DirsAt dirs_;
};

/// The example stack of the stack-file format: Ethernet_802_3 -> IP -> {defrag, UDP, TCP}.
inline const char* DefaultStackText() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><protocol_stack>"
         "<protocol name=\"Ethernet_802_3\" pid=\"0\" protocol_type=\"din\"><next_protocol default=\"0\" "
         "name=\"IP\" pid=\"1\">"
         "<condition alg=\"EQ\" ie_id=\"18\" ie_name=\"EtherPayload.length_type\" "
         "values=\"2048\"/></next_protocol></protocol>"
         "<protocol name=\"IP\" pid=\"1\" protocol_type=\"din\"><next_protocol default=\"0\" name=\"defrag\" "
         "pid=\"2\">"
         "<condition alg=\"NE\" ie_id=\"195\" ie_name=\"IPv4Header.fragment_offset\" values=\"0\"/>"
         "<condition alg=\"EQ\" ie_id=\"194\" ie_name=\"IPv4Header.mf\" values=\"1\"/></next_protocol>"
         "<next_protocol default=\"0\" name=\"UDP\" pid=\"3\"><condition alg=\"EQ\" ie_id=\"201\" "
         "ie_name=\"IPv4Header.protocol\" values=\"17\"/>"
         "</next_protocol><next_protocol default=\"0\" name=\"TCP\" pid=\"4\">"
         "<condition alg=\"EQ\" ie_id=\"201\" ie_name=\"IPv4Header.protocol\" "
         "values=\"6\"/></next_protocol></protocol>"
         "<protocol name=\"defrag\" pid=\"2\" protocol_type=\"reasm\"/><protocol name=\"UDP\" pid=\"3\" "
         "protocol_type=\"din\"/>"
         "<protocol name=\"TCP\" pid=\"4\" protocol_type=\"din\"/></protocol_stack>";
}

/// The protocols of the example stack: catalogues whose IE ids differ from the "ie_id" texts of the
/// file, so that a test sees the ids resolved by name; defrag is the succeeding module double.
inline void AddDefaultProtocols(Tree& tree) {
  tree.AddSimpleProtocol("Ethernet_802_3", {{"EtherPayload.length_type", 12}});
  tree.AddSimpleProtocol(
      "IP", {{"IPv4Header.mf", 20}, {"IPv4Header.fragment_offset", 21}, {"IPv4Header.protocol", 22}});
  tree.AddSimpleProtocol("UDP", {{"UDPHeader.dst_port", 5}});
  tree.AddSimpleProtocol("TCP", {{"TCPHeader.dst_port", 5}});
  tree.AddModule(3, "defrag");
}

}  // namespace install_tree
