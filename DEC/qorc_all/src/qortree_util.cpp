/*
 * Reads the parse tree without changing it: follows type references, builds names for nodes, and
 * classifies or converts constant values. IsTextOperand relies on FollowReferences to reach the
 * definition behind a reference. Walks along targets or parents are bounded, so a cyclic tree ends
 * them too.
 */
#include "qortree_util.h"

#include <vector>

namespace qortree {

const _SQorNode* FollowReferences(const _SQorNode* node) {
  // Chains are bounded by the number of definitions; the link step refuses cycles, and the bound
  // keeps a hand-made cyclic tree from hanging.
  for (int steps = 0; node && node->kind == QOR_KIND_TYPE_REF; ++steps) {
    if (steps > 65535) return nullptr;
    node = node->target;
  }
  return node;
}

std::string DottedPath(const _SQorNode& node) {
  std::vector<const std::string*> names;
  int steps = 0;
  // Names are gathered from the inside out, then joined in reverse.
  for (const _SQorNode* n = &node; n && steps < 65536; n = n->parent, ++steps) {
    const std::string& name = n->name.empty() ? n->altName : n->name;
    if (!name.empty()) names.push_back(&name);
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += ".";
    path += **it;
  }
  return path;
}

uint32_t ByteStringNumber(const _SQorValue& value) {
  uint32_t number = 0;
  size_t n = value.bytes.size() < 4 ? value.bytes.size() : 4;
  // The cast keeps a byte such as 0x80 from being sign-extended into the higher bits. The bytes 08
  // 00 give 0x08, then 0x0800; an empty string gives 0.
  for (size_t i = 0; i < n; ++i) number = number << 8 | static_cast<uint8_t>(value.bytes[i]);
  return number;
}

const char* FirstFileName(const _SQorTree& tree) {
  return tree.sections.empty() ? "" : tree.sections.front().file.c_str();
}

bool IsTextOperand(const _SQorNode* operand) {
  if (!operand) return false;
  if (operand->value.record == QOR_REC_STRING) return true;
  if (operand->value.record != QOR_REC_IE_REF) return false;
  const _SQorNode* def = FollowReferences(operand->value.ref);
  if (!def) return false;
  if (def->kind == QOR_KIND_VALUE) return def->value.record == QOR_REC_STRING;
  return def->meta == QOR_META_STRING || def->meta == QOR_META_PEEKSTRING;
}

}  // namespace qortree
