#pragma once

#include "qorparse/qortree.h"

namespace qorparse {

/// Calls fn(node) for node and every node below it in the statement tree (children, branches),
/// parents before children. Operand nodes are not visited (see ForEachOperand).
template <typename Node, typename Fn>
void ForEachNode(Node* node, Fn&& fn) {
  if (!node) return;
  fn(node);
  for (auto& child : node->children) ForEachNode(static_cast<Node*>(child.get()), fn);
  ForEachNode(static_cast<Node*>(node->thenBranch.get()), fn);
  ForEachNode(static_cast<Node*>(node->elseBranch.get()), fn);
}

/// Calls fn(operand) for every operand node that owner holds (size, repeat, condition, length,
/// delimiter, and the operands of its own operator record), and for the operands of every
/// operator below them, outer operands first.
template <typename Node, typename Fn>
void ForEachOperandBelow(Node* operand, Fn&& fn) {
  if (!operand) return;
  fn(operand);
  if (operand->value.record == QOR_REC_OPERATOR) {
    ForEachOperandBelow(static_cast<Node*>(operand->value.left.get()), fn);
    ForEachOperandBelow(static_cast<Node*>(operand->value.right.get()), fn);
  }
}

template <typename Node, typename Fn>
void ForEachOperand(Node* owner, Fn&& fn) {
  ForEachOperandBelow(static_cast<Node*>(owner->size.get()), fn);
  ForEachOperandBelow(static_cast<Node*>(owner->repeat.get()), fn);
  ForEachOperandBelow(static_cast<Node*>(owner->condition.get()), fn);
  ForEachOperandBelow(static_cast<Node*>(owner->length.get()), fn);
  ForEachOperandBelow(static_cast<Node*>(owner->delimiter.get()), fn);
  if (owner->value.record == QOR_REC_OPERATOR) {
    ForEachOperandBelow(static_cast<Node*>(owner->value.left.get()), fn);
    ForEachOperandBelow(static_cast<Node*>(owner->value.right.get()), fn);
  }
}

/// True for the literal records that make an operand a constant with an id.
inline bool IsLiteralRecord(uint8_t record) {
  return record == QOR_REC_NUMBER || record == QOR_REC_STRING || record == QOR_REC_BYTES;
}

/// A top-level item that declares a variable: an IE or type reference marked "no code".
inline bool IsVariableItem(const _SQorNode& item) {
  return (item.kind == QOR_KIND_IE || item.kind == QOR_KIND_TYPE_REF) && item.noCode;
}

/// A top-level constant definition (Name ::= literal).
inline bool IsConstantItem(const _SQorNode& item) {
  return item.kind == QOR_KIND_VALUE && IsLiteralRecord(item.value.record);
}

/// The definition that a node stands for: itself, or the end of its chain of type references.
/// NULL when the chain is broken or longer than maxSteps (a cycle).
inline const _SQorNode* ResolveDefinition(const _SQorNode* node, size_t maxSteps = 4096) {
  while (node && node->kind == QOR_KIND_TYPE_REF) {
    if (maxSteps-- == 0) return nullptr;
    node = node->target;
  }
  return node;
}

}  // namespace qorparse
