#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "guitoolkit/wintypes.h"
#include "platform/export.h"
#include "presenter/decviewbuilder.h"

/// What the message-tree pane decides without widgets: its own copy of a message tree, the look
/// of each row, which builder columns are shown, the swap of two shown columns, the highlight
/// rule made from a node and the text a cell copy gives.
namespace mttree {

/// A message tree copied out of the builder's arena, which the builder's next tree call reuses:
/// nodes, their texts and column texts, in one block the copy owns. Node pointers stay valid
/// until the next Assign or Clear.
class TALVEX_EXPORT MessageCopy {
 public:
  /// Copies root with everything below it; NULL leaves the copy empty. Negative or missing
  /// counts are taken as 0.
  void Assign(const _SMtNodeInfo* root);
  void Clear();
  /// The copied root; NULL when empty.
  const _SMtNodeInfo* Root() const { return m_nodes.empty() ? nullptr : &m_nodes.front(); }

 private:
  std::vector<_SMtNodeInfo> m_nodes;  // the root first; each node's children lie together
  std::vector<char*> m_slots;         // the column text arrays
  std::vector<char> m_text;           // every text, NUL-terminated
};

/// Row colours (COLORREF) and image of a tree node.
struct NodeLook {
  COLORREF background;
  COLORREF text;
  int image;         ///< 0 protocol, 1 component, 2 field value
  bool highlighted;  ///< the node belongs to the highlighted protocol: scroll it into view
};
constexpr COLORREF kProtocolBackground = 0xE1E1E1, kProtocolHighlight = 0xC8FFFF, kFieldBackground = 0xFFC8C8,
                   kFieldHighlight = 0x00FFFF, kErrorText = 0x0000FF, kNormalText = 0x000000;
/// The look of a node that is not the root; highlightedProtocol -1 for none.
TALVEX_EXPORT NodeLook LookOf(const _SMtNodeInfo& node, int highlightedProtocol);
/// True when the node's highlight mark is set (the overview's find marks the nodes it found).
TALVEX_EXPORT bool IsMarked(const _SMtNodeInfo& node);

/// True when the column is displayed: enabled and offered.
inline bool IsShown(const _SMtColumn& column) { return column.enabled && column.shown; }
/// Positions in columns of the shown ones, in order.
TALVEX_EXPORT std::vector<size_t> ShownColumns(const std::vector<_SMtColumn*>& columns);
/// Swaps the list entries of the shown columns at shown positions a and b; -1 (nothing changed)
/// when either position has no shown column, else 0.
TALVEX_EXPORT int SwapShownColumns(std::vector<_SMtColumn*>& columns, long a, long b);
/// Widths of count tree-list columns for a client width: a third, a quarter, a quarter, then the
/// control's own sizing value.
constexpr int kOwnSizing = -4, kFitContent = -2;
TALVEX_EXPORT std::vector<int> ColumnWidths(size_t count, int clientWidth);

/// The message-overview highlight rule of a node: its stack and protocol; for a protocol node the
/// whole protocol, else its IE with the node's value text (column slot 1, cut to 63 characters)
/// as target; highlighted, bold, text 0x280A28 on 0x00FFFF. False when a value node has no value
/// text.
TALVEX_EXPORT bool MakeHighlightRule(const _SMtNodeInfo& node, CMOColorCfg& rule);

/// What a copy of a cell puts on the clipboard: its first 63 characters.
TALVEX_EXPORT std::string CellCopyText(const char* text);

}  // namespace mttree
