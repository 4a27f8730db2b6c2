// Loads arbitrary bytes as a stack file into the stack editing model. A model that loads must be a
// tree with ids 0 .. n - 1; saved, it must load again into the same model and save to the same
// bytes; and deleting its protocols leaf by leaf must keep it so down to the root.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dissector/dirmanager.h"
#include "dissector/protocolmanager.h"
#include "dissector/stkeditor.h"
#include "dissector/stkmanager.h"
#include "testing/delete_with.h"
#include "testing/files.h"
#include "testing/protocols/default_stack.h"
#include "testing/xml_startup.h"

namespace {

namespace fs = std::filesystem;

struct Dirs : CDirManager {
  explicit Dirs(const std::string& libraryPath) : CDirManager(libraryPath) {}
};
struct Protocols : CProtocolManager {
  using CProtocolManager::CProtocolManager;
};
struct Stacks : CStkManager {
  using CStkManager::CStkManager;
};

struct Setup {
  fs::path root;
  std::unique_ptr<Dirs> dirs;
  std::unique_ptr<Protocols> protocols;

  Setup() {
    testing_support::StartXml();
    root = fs::temp_directory_path() / ("talvex_stkeditor_fuzz_" + std::to_string(::getpid()));
    for (const char* sub : {"bin", "stk", "protocol", "reasm", "conf"}) fs::create_directories(root / sub);
    if (!testing_support::WriteDefaultStack(root / "protocol", root / "stk")) __builtin_trap();
    dirs = std::make_unique<Dirs>((root / "bin" / "libdissector.so").string());
    protocols = std::make_unique<Protocols>(dirs.get());
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Instance().root, ec);
    });
  }
  static Setup& Instance() {
    static Setup* setup = new Setup();
    return *setup;
  }
};

using Helper = testing_support::Owned<CStkEditorHelper, &CStkEditorHelper::DeleteInstance>;
using testing_support::ReadAll;

// Checks the model's invariants and returns its content as text.
std::string Check(CStkEditorHelper& m) {
  std::string out;
  uint32_t count = m.GetNexProtocolId();
  for (uint32_t id = 0; id < count; ++id) {
    StkHlpProtocolNode* n = m.FindProtocolById(id);
    if (!n || n->protocolId != id) __builtin_trap();
    if ((n->parent == nullptr) != (n == m.GetRootProtocol())) __builtin_trap();
    out += std::to_string(id) + n->name + g_szProtocolType[n->type] + "{";
    for (const StkHlpNextProtocol* l : n->nextProtocols) {
      if (!l->target || l->target->parent != n || l->target != m.FindProtocolById(l->targetId))
        __builtin_trap();
      out += std::to_string(l->targetId) + l->name + (l->isDefault ? "*" : "") + "(";
      for (const StkHlpCondition* c : l->conditions)
        out += std::to_string(c->ieId) + c->ieName + g_szConditionType[c->alg] + c->values + ";";
      out += ")";
    }
    out += "}";
  }
  if (m.FindProtocolById(count)) __builtin_trap();
  m.RecalculateNodesInfo(nullptr);
  int rows[CStkEditorHelper::kMaxRows];
  int rowCount = CStkEditorHelper::kMaxRows, largest = 0;
  if (!m.GetRowColumnInfo(rows, rowCount, largest)) __builtin_trap();
  uint32_t boxes = 0;
  for (int r = 0; r < rowCount; ++r) boxes += static_cast<uint32_t>(rows[r]);
  if (boxes != count) __builtin_trap();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = Setup::Instance();
  std::ofstream(s.root / "stk" / "fuzz.stk", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A catalogue of its own for each input, so that its cache never holds an earlier input.
  Stacks stacks(s.dirs.get(), s.protocols.get());
  Helper m(CStkEditorHelper::CreateInstance(s.protocols.get(), &stacks));
  if (m->LoadStk("fuzz.stk") != 0) {
    if (m->GetRootProtocol() || m->GetNexProtocolId() != 0) __builtin_trap();
    return 0;
  }
  const std::string loaded = Check(*m);
  const fs::path first = s.root / "stk" / "first.stk";
  const fs::path second = s.root / "stk" / "second.stk";
  if (m->Save(first.c_str()) != 0) __builtin_trap();
  Helper again(CStkEditorHelper::CreateInstance(s.protocols.get(), &stacks));
  if (again->LoadStk("first.stk") != 0 || Check(*again) != loaded) __builtin_trap();
  if (again->Save(second.c_str()) != 0 || ReadAll(first) != ReadAll(second)) __builtin_trap();

  // Delete the first leaf in id order until only the root is left.
  while (m->GetNexProtocolId() > 1) {
    uint32_t leaf = 0;
    while (leaf < m->GetNexProtocolId() && (!m->FindProtocolById(leaf)->nextProtocols.empty() ||
                                            m->FindProtocolById(leaf) == m->GetRootProtocol()))
      ++leaf;
    if (leaf == m->GetNexProtocolId() || m->DelProtocol(nullptr, static_cast<int>(leaf)) != 0)
      __builtin_trap();
    Check(*m);
  }
  if (m->DelProtocol(nullptr, 0) != -1) __builtin_trap();
  return 0;
}
