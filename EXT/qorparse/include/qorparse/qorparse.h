#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "qorparse/qortree.h"

/// The QOR.1 parser. The compiler calls its five numbered operations in this order within one
/// compile: QorSetLogFunc; QorParseFile for the source and for every distinct included file;
/// QorLink on the main tree after the included items were moved into it; QorFix; the generators
/// read the tree; QorFreeTree. Errors in the sources are reported through the log function at
/// level 8 as "<file>(<line>): error: <message>", with 1-based lines. Trees are not shared between
/// threads; the log function is one process-wide setting.

/// The log function: a level, a printf-style format and its arguments.
typedef void (*QorLogFunc)(int level, const char* format, ...);

/// The numbers of the five operations.
enum _EQorOperation {
  QOR_OPERATION_FIX = 1,
  QOR_OPERATION_PARSE_FILE = 2,
  QOR_OPERATION_LINK = 3,
  QOR_OPERATION_SET_LOG_FUNC = 4,
  QOR_OPERATION_FREE_TREE = 5,
};

/// Level of the parser's messages.
constexpr int QOR_LOG_LEVEL_MESSAGE = 8;

/// Nesting the parser accepts: blocks, compounds and statements inside each other, and the depth of
/// one expression. Deeper sources are refused with an error, so that no later recursion overflows.
constexpr int QOR_MAX_NESTING = 64;
constexpr int QOR_MAX_EXPRESSION_DEPTH = 64;
/// Largest source file read, in bytes.
constexpr size_t QOR_MAX_SOURCE_BYTES = 16u << 20;
/// Largest number of fields the packet may expand to when every type reference is replaced by its
/// definition (the program generator emits code for each).
constexpr size_t QOR_MAX_EXPANDED_NODES = 1u << 20;

extern "C" {

/// Operation 4. From now on the parser reports through log; NULL restores the built-in logger
/// (standard error, one line per message).
TALVEX_EXPORT void QorSetLogFunc(QorLogFunc log);

/// Operation 2. Parses one source file. path: the file's path; flag: unused (0).
/// Returns a new tree with one section for the file (includes are items of kind 15, not followed),
/// or NULL after logging the error when the file cannot be read or is not valid QOR.1.
TALVEX_EXPORT _SQorTree* QorParseFile(const char* path, int flag);

/// Operation 3. Resolves the type and IE references of the main tree, finds the packet, assigns
/// ids (constants first, from 0) and sets the id count. Errors are logged and counted in the tree,
/// so that QorFix fails. NULL is ignored.
TALVEX_EXPORT void QorLink(_SQorTree* tree);

/// Operation 1. Checks the linked tree: what the generators need of each construct, that no
/// definition contains itself, and the tree's invariants. 0 when complete and consistent; non-zero
/// after logging every error found (or when tree is NULL, or was not linked). a and b are unused.
TALVEX_EXPORT int QorFix(_SQorTree* tree, int a, int b);

/// Operation 5. Frees a tree from QorParseFile (with every item moved into it). NULL is ignored.
TALVEX_EXPORT void QorFreeTree(_SQorTree* tree);

}  // extern "C"

/// Parses source text held in memory as if it were the file fileName (the name is used in errors
/// and as the section's file). NULL after logging the error. This is QorParseFile without the read.
TALVEX_EXPORT _SQorTree* QorParseText(const char* fileName, std::string_view text);

/// Checks the invariants of a tree after linking: ids unique and below the id count, constant i
/// with id i and the predefined constants in place, every type reference's target and every IE
/// reference set to a node of the tree, every child's parent the holder of its children list,
/// definitions without parent, sibling links in order, no definition containing itself. Returns
/// true when all hold; otherwise false, with one text per broken invariant added to problems.
TALVEX_EXPORT bool QorCheckTree(const _SQorTree& tree, std::vector<std::string>* problems);

/// The tree as indented text, one line per node (the form the tests compare). withIds adds the
/// ids ("#n") of nodes, references and constants.
TALVEX_EXPORT std::string QorDumpTree(const _SQorTree& tree, bool withIds = true);
