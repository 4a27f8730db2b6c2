#pragma once

// Helpers of the program generator's tests: listings of generated programs, and a machine that
// runs a compiled source over bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cti_test_util.h"
#include "dissector/cpu.h"
#include "dissector/decres.h"
#include "dissector/dinfile.h"
#include "qorcompile/qor2cti.h"
#include "qorcompile/qor2din.h"
#include "qorparse/qorparse.h"
#include "testing/protocols/din_assembler.h"
#include "testing/protocols/test_machine.h"

namespace dintest {

using ctitest::LogCapture;
using ctitest::TreePtr;

/// Parses and links source as "t.qor" without the parser's checks, so that trees the checks
/// refuse reach the generator; NULL when parsing or linking fails.
inline TreePtr LinkOnly(const std::string& source) {
  TreePtr tree(QorParseText("t.qor", source));
  if (!tree) return tree;
  QorLink(tree.get());
  if (tree->linkErrors != 0) tree.reset();
  return tree;
}

/// The instruction listing of tree's program ("N: MNEMONIC a b c" lines), or "FAILED".
inline std::string ListingOf(_SQorTree* tree) {
  if (!tree) return "NO TREE";
  CQor2Din gen;
  _DinInputInfo* info = nullptr;
  if (!gen.Generate(tree, info)) return "FAILED";
  std::string text = testing_support::ListInstructions(info->instructions, info->header->instructionCount);
  gen.Free(info);
  return text;
}

/// The listing of a checked source.
inline std::string Listing(const std::string& source) {
  TreePtr tree = ctitest::Compile(source);
  return ListingOf(tree.get());
}

/// A source compiled by both generators, and a machine that decodes bytes with its program.
class Decoder {
 public:
  explicit Decoder(const std::string& source) {
    tree_ = ctitest::Compile(source);
    if (!tree_ || !cti_.Generate(tree_.get(), catalogue_) || !din_.Generate(tree_.get(), program_)) return;
    machine_ = std::make_unique<testing_support::TestMachine>(program_, 1, 1 << 20);
  }
  ~Decoder() {
    machine_.reset();
    cti_.Free(catalogue_);
    din_.Free(program_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  /// The source compiled and the machine accepted its program.
  bool ok() const { return machine_ && machine_->Ok(); }
  _DinInputInfo* program() const { return program_; }

  /// Decodes bytes with the whole of them as the window; the machine's result bits.
  int Decode(std::vector<uint8_t> bytes) { return machine_->Decode(std::move(bytes)); }

  /// IE id of the catalogue node with the dotted name (for example "P.x"); 0xFFFF when none.
  uint16_t Id(const std::string& name) const {
    for (uint32_t i = 0; i < catalogue_->header->nodeCount; ++i) {
      const _CtiNodeInfo* n = catalogue_->index[i];
      if (n && n->internalUniqueName && name == n->internalUniqueName) return uint16_t(i);
    }
    return 0xFFFF;
  }
  /// The values of the named IE in the first instance, in chain order (empty when absent).
  std::vector<_SIE_Value*> Chain(const std::string& name) const { return machine_->Chain(Id(name)); }
  /// The numbers of the named IE's values ("absent" shows as no entry).
  std::vector<uint32_t> Numbers(const std::string& name) const {
    std::vector<uint32_t> out;
    for (const _SIE_Value* v : Chain(name)) out.push_back(v->value);
    return out;
  }
  /// The bytes of the named IE's first value (a text or a name).
  std::string Text(const std::string& name) const {
    auto chain = Chain(name);
    if (chain.empty() || !chain[0]->data) return "<absent>";
    return std::string(reinterpret_cast<const char*>(chain[0]->data), chain[0]->value);
  }
  const CDecCtxt& ctxt() const { return machine_->Ctxt(); }

 private:
  TreePtr tree_;
  CQor2CtiNode cti_;
  CQor2Din din_;
  _CtiInputInfo* catalogue_ = nullptr;
  _DinInputInfo* program_ = nullptr;
  std::unique_ptr<testing_support::TestMachine> machine_;
};

}  // namespace dintest
