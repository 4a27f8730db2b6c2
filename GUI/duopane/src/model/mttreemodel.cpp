/*
 * Keeps a private deep copy of a message's node tree and holds the display rules for its rows and
 * columns. The copy is made in two passes: Measure counts nodes, column slots and text bytes, then
 * Filler lays them into three vectors sized once. The copied nodes point into those vectors, so
 * both passes must count alike and the vectors must not grow afterwards. The remaining functions
 * keep no state and work on the nodes or columns passed in.
 */
#include "duopane/mttreemodel.h"

#include <algorithm>
#include <cstring>

namespace mttree {

namespace {

// A null array or a negative count is taken as no children, so the loops and sizes built on this
// need no further check.
int32_t Children(const _SMtNodeInfo& node) {
  return node.children != nullptr ? std::max(node.childCount, 0) : 0;
}
int32_t Slots(const _SMtNodeInfo& node) {
  return node.columnTexts != nullptr ? std::max(node.columnCount, 0) : 0;
}
size_t TextSize(const char* text) { return text != nullptr ? std::strlen(text) + 1 : 0; }

struct Sizes {
  size_t nodes = 0, slots = 0, text = 0;
};

// Counts what hangs below the node but not the node itself, which is why Assign starts the node
// count at 1.
void Measure(const _SMtNodeInfo& node, Sizes& sizes) {
  sizes.nodes += size_t(Children(node));
  sizes.slots += size_t(Slots(node));
  sizes.text += TextSize(node.text) + TextSize(node.title);
  for (int32_t i = 0; i < Slots(node); ++i) sizes.text += TextSize(node.columnTexts[i]);
  for (int32_t i = 0; i < Children(node); ++i) Measure(node.children[i], sizes);
}

// Fills the copies of from's texts and children into the blocks, from the cursors on.
struct Filler {
  std::vector<_SMtNodeInfo>& nodes;
  std::vector<char*>& slots;
  std::vector<char>& text;
  // Node 0 is the root, which Assign hands to Fill directly, so children start at 1.
  size_t nextNode = 1, nextSlot = 0, nextText = 0;

  char* Text(const char* from) {
    if (from == nullptr) return nullptr;
    char* to = text.data() + nextText;
    const size_t size = std::strlen(from) + 1;
    std::memcpy(to, from, size);
    nextText += size;
    return to;
  }
  void Fill(const _SMtNodeInfo& from, _SMtNodeInfo& to) {
    // The plain fields come over in one go; the pointers copied with them still lead into the
    // source and are replaced below.
    to = from;
    to.text = Text(from.text);
    to.title = Text(from.title);
    to.columnCount = Slots(from);
    to.columnTexts = to.columnCount > 0 ? slots.data() + nextSlot : nullptr;
    nextSlot += size_t(to.columnCount);
    for (int32_t i = 0; i < to.columnCount; ++i) to.columnTexts[i] = Text(from.columnTexts[i]);
    to.childCount = Children(from);
    to.children = to.childCount > 0 ? nodes.data() + nextNode : nullptr;
    // The whole run of children is reserved before any of them is filled, which keeps siblings
    // adjacent: a root with 2 children takes 1 and 2, and the first child's own children start at
    // 3.
    nextNode += size_t(to.childCount);
    for (int32_t i = 0; i < to.childCount; ++i) Fill(from.children[i], to.children[i]);
  }
};

}  // namespace

void MessageCopy::Assign(const _SMtNodeInfo* root) {
  // The old copy goes first, so root must not point into it. A null root leaves the copy empty.
  Clear();
  if (root == nullptr) return;
  Sizes sizes;
  sizes.nodes = 1;
  Measure(*root, sizes);
  m_nodes.resize(sizes.nodes);
  m_slots.resize(sizes.slots);
  m_text.resize(sizes.text);
  Filler filler{m_nodes, m_slots, m_text};
  filler.Fill(*root, m_nodes.front());
}

void MessageCopy::Clear() {
  m_nodes.clear();
  m_slots.clear();
  m_text.clear();
}

NodeLook LookOf(const _SMtNodeInfo& node, int highlightedProtocol) {
  // A negative number means no protocol is highlighted, even for a node whose own protocolId is
  // negative.
  const bool highlighted = highlightedProtocol >= 0 && node.protocolId == highlightedProtocol;
  NodeLook look{};
  look.highlighted = highlighted;
  look.text = node.error ? kErrorText : kNormalText;
  if (node.kind == MT_NODE_PROTOCOL || node.kind == MT_NODE_COMPOUND) {
    look.background = highlighted ? kProtocolHighlight : kProtocolBackground;
    look.image = node.kind == MT_NODE_PROTOCOL ? 0 : 1;
  } else {
    look.background = highlighted ? kFieldHighlight : kFieldBackground;
    look.image = 2;
  }
  return look;
}

bool IsMarked(const _SMtNodeInfo& node) { return node.reserved != 0; }

std::vector<size_t> ShownColumns(const std::vector<_SMtColumn*>& columns) {
  std::vector<size_t> shown;
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] != nullptr && IsShown(*columns[i])) shown.push_back(i);
  return shown;
}

// Positions count shown columns only: with the middle one of three hidden, swapping 0 and 1
// exchanges entries 0 and 2. A bad position returns -1 and changes nothing.
int SwapShownColumns(std::vector<_SMtColumn*>& columns, long a, long b) {
  const std::vector<size_t> shown = ShownColumns(columns);
  auto valid = [&](long p) { return p >= 0 && size_t(p) < shown.size(); };
  if (!valid(a) || !valid(b)) return -1;
  std::swap(columns[shown[size_t(a)]], columns[shown[size_t(b)]]);
  return 0;
}

std::vector<int> ColumnWidths(size_t count, int clientWidth) {
  std::vector<int> widths(count, kOwnSizing);
  // A width of 1200 gives 400, 300 and 300; columns after the third keep kOwnSizing.
  const int first[] = {clientWidth / 3, clientWidth / 4, clientWidth / 4};
  for (size_t i = 0; i < count && i < 3; ++i) widths[i] = first[i];
  return widths;
}

bool MakeHighlightRule(const _SMtNodeInfo& node, CMOColorCfg& rule) {
  rule = CMOColorCfg{};
  rule.sourceType = MO_COLOR_SOURCE_STACK;
  rule.stackId = uint32_t(node.stackId);
  rule.protocolId = uint32_t(node.protocolId);
  if (node.kind == MT_NODE_PROTOCOL) {
    rule.ieId = MO_NO_ID;
  } else {
    const char* value = node.columnTexts != nullptr && node.columnCount > 1 ? node.columnTexts[1] : nullptr;
    // A field rule matches on the text of column 1, so a node without it yields no rule, and rule
    // is left partly filled.
    if (value == nullptr) return false;
    rule.ieId = uint32_t(node.ieId);
    std::strncpy(rule.targetValue, value, sizeof rule.targetValue - 1);
  }
  rule.highlighted = 1;
  rule.bold = 1;
  rule.textColour = 0x280A28;
  rule.backgroundColour = 0x00FFFF;
  return true;
}

// Cuts at 63 bytes; a null text gives an empty string.
std::string CellCopyText(const char* text) { return text != nullptr ? std::string(text).substr(0, 63) : ""; }

}  // namespace mttree
