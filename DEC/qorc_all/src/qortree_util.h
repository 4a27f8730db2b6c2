#pragma once

#include <cstdint>
#include <string>

#include "qorparse/qortree.h"

/// Helpers over the parse tree that both generators use.
namespace qortree {

/// The definition a node stands for: the node itself, or the end of its chain of type references
/// (the references followed). NULL when a target is missing.
const _SQorNode* FollowReferences(const _SQorNode* node);

/// The dotted path of a node: the names (or, where a node has none, the alternate names) from the
/// outermost parent down to the node, joined by "."; nodes with neither are skipped. A member f of
/// a packet P gives "P.f"; a member g of a definition T gives "T.g".
std::string DottedPath(const _SQorNode& node);

/// The number a byte string spells, as written: its first bytes, at most four, most significant
/// first ('0800' is 0x0800). Both generators store byte strings by this rule, so the catalogue and
/// the program hold the same number.
uint32_t ByteStringNumber(const _SQorValue& value);

/// The file name of the tree's first section ("" when it has none), for messages.
const char* FirstFileName(const _SQorTree& tree);

/// True for a text operand: a string constant, or a reference to a string constant, a string or a
/// peekstring field (through type references).
bool IsTextOperand(const _SQorNode* operand);

}  // namespace qortree
