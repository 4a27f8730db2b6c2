#pragma once

// The installation tree this build lays out, with the shipped stack and configuration, for tests
// that check the shipped files against each other.

#include <filesystem>
#include <string>

namespace shipped_tree {

namespace fs = std::filesystem;

inline fs::path Root() { return TALVEX_TREE; }
inline fs::path Stack() { return Root() / "stk" / "Ethernet_IP.stk"; }
inline fs::path DefragConf() { return Root() / "conf" / "defrag.conf"; }

/// Empty when the shipped stack, the reassembly module's configuration and the compiled protocols
/// are in the tree; else why a test of them cannot run yet.
inline std::string WhatIsMissing() {
  if (!fs::exists(Stack()) || !fs::exists(DefragConf()))
    return "the shipped " + Stack().string() + " or " + DefragConf().string() +
           " is not in the installation tree yet (it comes with the shipped protocol files)";
  if (!fs::exists(Root() / "protocol" / "IP.cti"))
    return "the shipped protocols are not compiled into " + (Root() / "protocol").string() +
           " (build the target \"protocols\")";
  return {};
}

}  // namespace shipped_tree
