#pragma once

#include "qorparse/qortree.h"

namespace qorparse {

/// Resolves references and assigns ids (QorLink); errors are logged and counted in tree.linkErrors.
void LinkTree(_SQorTree& tree);

/// Checks a linked tree for what the generators need (QorFix); returns the number of errors logged.
int FixTree(_SQorTree& tree);

/// Where a node comes from, for messages.
inline const std::string& FileOf(const _SQorNode& node) {
  static const std::string unknown = "?";
  return node.file ? *node.file : unknown;
}

}  // namespace qorparse
