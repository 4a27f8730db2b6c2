/*
 * Implements the item, column, state and notification operations shared by the tree-lists on top
 * of QTreeWidget. Callers see a hidden root, m_root, that is never part of the widget; methods
 * translate it to the widget's invisible root or refuse it. User changes travel through the
 * virtual hooks to Notify, while m_quiet silences selection changes made by calls. Items must pass
 * through Forget before they are deleted, so that m_count and subclasses' pointers stay right.
 */
#include "treegrid/treelistbase.h"

#include <QHeaderView>

#include "checkdelegate.h"
#include "guitoolkit/controlid.h"
#include "guitoolkit/qtresources.h"
#include "guitoolkit/qtwindowtarget.h"

// Replaces earlier images. A remainder narrower than imageWidth is dropped: a strip 50 wide cut at
// 16 gives images at 0, 16 and 32. A strip narrower than one image gives false.
bool CImageList::Create(const QPixmap& strip, int imageWidth) {
  m_images.clear();
  if (strip.isNull() || imageWidth <= 0) return false;
  for (int x = 0; x + imageWidth <= strip.width(); x += imageWidth)
    m_images.push_back(strip.copy(x, 0, imageWidth, strip.height()));
  return !m_images.empty();
}

QPixmap CImageList::Image(int index) const {
  return index >= 0 && index < GetImageCount() ? m_images[size_t(index)] : QPixmap();
}

QVariant CTreeListItem::data(int column, int role) const {
  // The check mark is not stored in the widget but derived from m_state at each request, so the
  // two cannot differ. An empty value means no box is drawn and the delegate ignores the cell.
  if (role == Qt::CheckStateRole) {
    auto* tree = dynamic_cast<const TreeListBase*>(treeWidget());
    if (column != 0 || !tree || !(tree->GetStyle() & TLC_CHECKBOX)) return {};
    return (m_state & TLIS_CHECKED) ? Qt::Checked : Qt::Unchecked;
  }
  return QTreeWidgetItem::data(column, role);
}

TreeListBase::TreeListBase() : CWnd(this) {
  setItemDelegate(new TreeListCheckDelegate(this));
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setColumnCount(0);
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    // The current item is null when the tree runs empty; that is not reported.
    if (!m_quiet && current) OnSelectionChanged(static_cast<CTreeListItem*>(current));
  });
}

TreeListBase::~TreeListBase() {
  // The subclass is already destroyed here, so a selection change during clear must not reach the
  // pure virtual OnSelectionChanged.
  m_quiet = true;
  clear();
}

int TreeListBase::Create(unsigned style, const QRect& rect, QWidget* parent, UINT id) {
  if (!parent) return 0;
  setParent(parent);
  SetStyle(style);
  setGeometry(rect);
  gui::SetControlId(this, int(id));
  // setParent hides a widget, so it must be shown again afterwards.
  show();
  return 1;
}

unsigned TreeListBase::SetStyle(unsigned bits) {
  const unsigned previous = m_style;
  m_style = bits;
  // Check boxes depend on the style, so the visible rows are redrawn.
  viewport()->update();
  return previous;
}

bool TreeListBase::SetTrueColorImageList(UINT bitmapId, int imageWidth, CImageList& images) {
  if (!images.Create(gui::LoadBitmap(bitmapId), imageWidth)) return false;
  // Only the address is kept: the caller's list must outlive its use by this control. Items get
  // their icons when SetItemImage is called after this.
  m_images = &images;
  setIconSize(images.Image(0).size());
  return true;
}

int TreeListBase::InsertColumn(const char* title, unsigned format, int, int width, int, int) {
  const int column = columnCount();
  setColumnCount(column + 1);
  headerItem()->setText(column, QString::fromUtf8(title ? title : ""));
  // Bit 0x2 of the format centres and bit 0x1 right-aligns the column's text (else left).
  Qt::Alignment align = (format & 0x2) ? Qt::AlignHCenter : (format & 0x1) ? Qt::AlignRight : Qt::AlignLeft;
  headerItem()->setTextAlignment(column, align | Qt::AlignVCenter);
  // A negative width leaves the new column at the header's default.
  if (width >= 0) setColumnWidth(column, width);
  return column;
}

bool TreeListBase::SetColumnWidth(int column, int width, int, int) {
  if (column < 0 || column >= columnCount()) return false;
  // -2 fits the column to its contents; any other negative width is the control's own default.
  if (width == -2)
    resizeColumnToContents(column);
  else
    setColumnWidth(column, width >= 0 ? width : header()->defaultSectionSize());
  return true;
}

bool TreeListBase::DeleteColumn(int column) {
  const int count = columnCount();
  if (column < 0 || column >= count) return false;
  // QTreeWidget only drops trailing columns: shift the texts of later columns left first.
  std::vector<QTreeWidgetItem*> stack{invisibleRootItem(), headerItem()};
  while (!stack.empty()) {
    QTreeWidgetItem* node = stack.back();
    stack.pop_back();
    // With 4 columns and column 1 deleted, text 2 moves to 1 and 3 to 2; the last column is then
    // dropped below.
    for (int c = column; c + 1 < count; ++c) node->setText(c, node->text(c + 1));
    // The header and the invisible root are not CTreeListItem and have no m_texts. An item's
    // m_texts can be shorter than the column count, hence the size check.
    if (auto* item = dynamic_cast<CTreeListItem*>(node); item && size_t(column) < item->m_texts.size())
      item->m_texts.erase(item->m_texts.begin() + column);
    if (node != headerItem())
      for (int i = 0; i < node->childCount(); ++i) stack.push_back(node->child(i));
  }
  setColumnCount(count - 1);
  return true;
}

// Apart from the root handles, the pointer is cast unchecked, so it must be a live item of this
// tree or null.
CTreeListItem* TreeListBase::Resolve(void* handle) {
  if (handle == TLI_ROOT || handle == &m_root) return &m_root;
  return static_cast<CTreeListItem*>(handle);
}

CTreeListItem* TreeListBase::InsertItem(const char* text, void* parentHandle, void* after) {
  // With a limit of 2, the third insert gives null until an item is deleted.
  if (m_maxItems && m_count >= m_maxItems) return nullptr;
  CTreeListItem* parent = Resolve(parentHandle);
  if (!parent) return nullptr;
  QTreeWidgetItem* node = parent == &m_root ? invisibleRootItem() : parent;
  int index = node->childCount();
  if (after == nullptr || after == TLI_ROOT) {
    index = 0;
  } else if (after != TLI_LAST) {
    // When `after` is not a child of this parent, the index stays at the end and the item is
    // appended.
    const int at = node->indexOfChild(static_cast<CTreeListItem*>(after));
    if (at >= 0) index = at + 1;
  }
  auto* item = new CTreeListItem;  // owned by the tree from here on
  // The delegate ignores items that are not user checkable. Without auto-tristate a parent's mark
  // stays independent of its children's.
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setFlags(item->flags() & ~Qt::ItemIsAutoTristate);
  node->insertChild(index, item);
  ++m_count;
  SetItemText(item, text, 0);
  return item;
}

// The text is kept twice: in m_texts, so that GetItemText can hand out a pointer, and in the
// widget for display. Setting column 3 on an item with one text grows m_texts to 4 entries, the
// skipped ones empty.
bool TreeListBase::SetItemText(CTreeListItem* item, const char* text, int column) {
  if (!item || item == &m_root || column < 0) return false;
  if (size_t(column) >= item->m_texts.size()) item->m_texts.resize(size_t(column) + 1);
  item->m_texts[size_t(column)] = text ? text : "";
  item->setText(column, QString::fromStdString(item->m_texts[size_t(column)]));
  return true;
}

// The pointer is into m_texts, so it holds only until the item's texts change or the item is
// deleted.
const char* TreeListBase::GetItemText(CTreeListItem* item, int column) const {
  if (!item || column < 0 || size_t(column) >= item->m_texts.size()) return "";
  return item->m_texts[size_t(column)].c_str();
}

bool TreeListBase::SetItemData(CTreeListItem* item, uintptr_t value) {
  if (!item) return false;
  item->m_data = value;
  return true;
}

uintptr_t TreeListBase::GetItemData(CTreeListItem* item) const { return item ? item->m_data : 0; }

bool TreeListBase::SetItemImage(CTreeListItem* item, int normal, int selected, int expanded,
                                int expandedSelected) {
  if (!item || item == &m_root) return false;
  item->m_images = {normal, selected, expanded, expandedSelected};
  ShowImage(item);
  return true;
}

void TreeListBase::ShowImage(CTreeListItem* item) {
  if (!m_images) return;
  // Entry 2 serves an expanded item that has children, entry 0 any other: images 4, 5, 6, 7 give 6
  // or 4. The choice is made at the time of the call.
  const bool open = item->isExpanded() && item->childCount() > 0;
  const int index = item->m_images[open ? 2 : 0];
  const QPixmap image = m_images->Image(index);
  item->setIcon(0, image.isNull() ? QIcon() : QIcon(image));
}

bool TreeListBase::SetItemState(CTreeListItem* item, unsigned add, unsigned remove) {
  if (!item) return false;
  // Bits are removed before others are added, so a bit named in both ends up set. State 0x10001
  // with add 0x2 and remove 0x1 becomes 0x10002.
  item->m_state = (item->m_state & ~remove) | add;
  // The change signal makes the view redraw the check mark; the hidden root is in no view.
  if (item != &m_root) item->Changed();
  return true;
}

unsigned TreeListBase::GetItemState(CTreeListItem* item, unsigned mask) const {
  return item ? item->m_state & mask : 0;
}

void TreeListBase::SetCheck(CTreeListItem* item, bool checked) {
  if (checked)
    SetItemState(item, TLIS_CHECKED, 0);
  else
    SetItemState(item, 0, TLIS_CHECKED);
}

bool TreeListBase::GetCheck(CTreeListItem* item) const { return GetItemState(item, TLIS_CHECKED) != 0; }

void TreeListBase::ToggleByClick(CTreeListItem* item) {
  if (!item) return;
  // The hook runs while the mark is still the old one and may refuse; OnCheckChanged then sees the
  // new one.
  if (!OnCheckClicked(item)) return;
  SetCheck(item, !GetCheck(item));
  OnCheckChanged(item);
}

CTreeListItem* TreeListBase::GetRootItem() const { return static_cast<CTreeListItem*>(topLevelItem(0)); }

CTreeListItem* TreeListBase::GetChildItem(CTreeListItem* item) const {
  if (!item) return nullptr;
  if (item == &m_root) return GetRootItem();
  return static_cast<CTreeListItem*>(item->child(0));
}

CTreeListItem* TreeListBase::GetNextSiblingItem(CTreeListItem* item) const {
  if (!item || item == &m_root) return nullptr;
  QTreeWidgetItem* parent = item->parent() ? item->parent() : invisibleRootItem();
  // child gives null for an index past the end, which ends the walk at the last sibling.
  return static_cast<CTreeListItem*>(parent->child(parent->indexOfChild(item) + 1));
}

CTreeListItem* TreeListBase::GetParentItem(CTreeListItem* item) const {
  if (!item || item == &m_root) return nullptr;
  if (auto* parent = item->parent()) return static_cast<CTreeListItem*>(parent);
  return const_cast<CTreeListItem*>(&m_root);
}

CTreeListItem* TreeListBase::GetSelectedItem() const { return static_cast<CTreeListItem*>(currentItem()); }

// A null item is accepted and leaves no current item.
bool TreeListBase::SelectItem(CTreeListItem* item, int, int) {
  if (item == &m_root) return false;
  m_quiet = true;
  setCurrentItem(item);
  m_quiet = false;
  return true;
}

void TreeListBase::EnsureVisible(CTreeListItem* item, int column) {
  if (item && item != &m_root) scrollToItem(item), scrollTo(indexFromItem(item, column));
}

void TreeListBase::DeleteAllItems() {
  m_quiet = true;
  // Subclasses are told while the items are still alive; clear would delete them without calling
  // OnItemGone.
  for (int i = 0; i < topLevelItemCount(); ++i) Forget(static_cast<CTreeListItem*>(topLevelItem(i)));
  clear();
  m_count = 0;
  m_quiet = false;
}

bool TreeListBase::DeleteItem(CTreeListItem* item) {
  if (!item || item == &m_root) return false;
  Forget(item);
  // Deleting the current item makes the view pick another one, which is no user selection.
  m_quiet = true;
  delete item;  // QTreeWidgetItem's own way out of its tree
  m_quiet = false;
  return true;
}

// Walks the subtree with its own stack, parent before children, counting each item down once. It
// deletes nothing itself.
void TreeListBase::Forget(CTreeListItem* item) {
  std::vector<QTreeWidgetItem*> stack{item};
  while (!stack.empty()) {
    QTreeWidgetItem* node = stack.back();
    stack.pop_back();
    OnItemGone(static_cast<CTreeListItem*>(node));
    --m_count;
    for (int i = 0; i < node->childCount(); ++i) stack.push_back(node->child(i));
  }
}

CTreeListItem* TreeListBase::HitTest(const QPoint& point, unsigned* flags) const {
  // The point counts from the control's corner, headers included, while itemAt expects viewport
  // coordinates.
  auto* item = static_cast<CTreeListItem*>(itemAt(viewport()->mapFrom(this, point)));
  if (flags) *flags = item ? 0x4 : 0x1;  // on the item / nowhere
  return item;
}

bool TreeListBase::GetItemRect(CTreeListItem* item, int column, QRect* rect, bool) const {
  if (!item || item == &m_root || !rect) return false;
  QRect r = column < 0 ? visualItemRect(item) : visualRect(indexFromItem(item, column));
  // An item under a collapsed parent has no valid rectangle; *rect is then left untouched.
  if (!r.isValid()) return false;
  *rect = r.translated(viewport()->mapTo(this, QPoint(0, 0)));
  return true;
}

// The ancestors are searched at each call, so a later change of parent takes effect at once.
HWND TreeListBase::NotifyWindow() const {
  if (m_notify) return m_notify;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (HWND h = gui::HandleOf(w)) return h;
  return nullptr;
}

LRESULT TreeListBase::Notify(UINT msg, int code, CTreeListItem* item, const TreeListPoint* point) {
  // The record lives on the stack, so a handler must copy what it wants to keep. WM_NOTIFY carries
  // the control id in wParam, other messages 0.
  STreeListNotify record{GetSafeHwnd(), UINT(gui::ControlId(this)), code, item, point};
  return ::SendMessage(NotifyWindow(), msg, msg == WM_NOTIFY ? WPARAM(record.idFrom) : 0,
                       reinterpret_cast<LPARAM>(&record));
}
