#pragma once

#include <QPixmap>
#include <QTreeWidget>
#include <array>
#include <string>
#include <vector>

#include "guitoolkit/wnd.h"
#include "platform/export.h"
#include "treegrid/treelistnotify.h"

/// An image list: equal-sized images cut from one bitmap strip.
class TALVEX_EXPORT CImageList {
 public:
  bool Create(const QPixmap& strip, int imageWidth);
  int GetImageCount() const { return int(m_images.size()); }
  /// Image index, a null pixmap when out of range.
  QPixmap Image(int index) const;

 private:
  std::vector<QPixmap> m_images;
};

/// A row of a tree-list: texts per column, a data value, four image indexes (normal, selected,
/// expanded, expanded and selected) and a state word whose bit TLIS_CHECKED is the check mark.
class TALVEX_EXPORT CTreeListItem : public QTreeWidgetItem {
 public:
  CTreeListItem() = default;

  uintptr_t m_data = 0;
  unsigned m_state = 0;
  std::array<int, 4> m_images{-1, -1, -1, -1};
  std::vector<std::string> m_texts;  // what GetItemText hands out, per column

  QVariant data(int column, int role) const override;
  void Changed() { emitDataChanged(); }
};
using CCommonTreeListItem = CTreeListItem;

/// Style bit: items show a check box in the first column. The style words of the trees with check
/// boxes (the application tree's 0x102F79E1, the filter page's 0x100F79E9) carry it; the message
/// tree's 0x102779F9 does not.
constexpr unsigned TLC_CHECKBOX = 0x80000;

/// What both tree-list controls share: the operation set over items, columns, state and navigation.
/// Items are handles (pointers); top-level items hang below a hidden root whose parent is NULL. The
/// notifications go to the notification window: the nearest ancestor with a window handle unless
/// SetNotifyWindow names another (a subclass that handles them names itself).
class TALVEX_EXPORT TreeListBase : public QTreeWidget, public CWnd {
  Q_OBJECT

 public:
  TreeListBase();
  ~TreeListBase() override;

  /// Gives the control its parent, place and control id and shows it; nonzero on success.
  int Create(unsigned style, const QRect& rect, QWidget* parent, UINT id);
  unsigned SetStyle(unsigned bits);
  unsigned GetStyle() const { return m_style; }
  void SetFont(const QFont& font) { setFont(font); }
  void SetNotifyWindow(HWND window) { m_notify = window; }
  /// Builds images from bitmap bitmapId of the resource modules, imageWidth pixels each.
  bool SetTrueColorImageList(UINT bitmapId, int imageWidth, CImageList& images);

  /// Appends a column; its index.
  int InsertColumn(const char* title, unsigned format = 0, int image = 0, int width = -1, int minWidth = 0,
                   int flags = 0);
  /// -2 fits the column to its contents; any other negative width gives the default width.
  bool SetColumnWidth(int column, int width, int = 0, int = 0);
  bool DeleteColumn(int column);
  int GetColumnCount() const { return columnCount(); }

  /// A new item below parent (TLI_ROOT or the hidden root: top level) after `after` (TLI_LAST: at the
  /// end; NULL or TLI_ROOT: first); NULL when the parent is unknown or the buffer is full.
  CTreeListItem* InsertItem(const char* text, void* parent = TLI_ROOT, void* after = TLI_LAST);
  bool SetItemText(CTreeListItem* item, const char* text, int column = 0);
  /// The text, owned by the control; "" for a missing item or column.
  const char* GetItemText(CTreeListItem* item, int column = 0) const;
  bool SetItemData(CTreeListItem* item, uintptr_t value);
  uintptr_t GetItemData(CTreeListItem* item) const;
  bool SetItemImage(CTreeListItem* item, int normal, int selected, int expanded, int expandedSelected);
  bool SetItemState(CTreeListItem* item, unsigned add, unsigned remove);
  unsigned GetItemState(CTreeListItem* item, unsigned mask) const;
  void SetCheck(CTreeListItem* item, bool checked);
  bool GetCheck(CTreeListItem* item) const;

  CTreeListItem* GetRootItem() const;
  CTreeListItem* GetChildItem(CTreeListItem* item) const;
  CTreeListItem* GetNextSiblingItem(CTreeListItem* item) const;
  /// The parent; the hidden root for a top-level item, NULL for the hidden root.
  CTreeListItem* GetParentItem(CTreeListItem* item) const;
  CTreeListItem* GetHiddenRoot() { return &m_root; }
  CTreeListItem* GetSelectedItem() const;
  bool SelectItem(CTreeListItem* item, int = 0, int = 0);
  void EnsureVisible(CTreeListItem* item, int column = 0);

  void DeleteAllItems();
  bool DeleteItem(CTreeListItem* item);
  CTreeListItem* HitTest(const QPoint& point, unsigned* flags = nullptr) const;
  /// The cell's rectangle in the client area (column -1: the whole row); false for a hidden item.
  bool GetItemRect(CTreeListItem* item, int column, QRect* rect, bool textOnly = false) const;

  /// Sends a notification with code to the notification window by message msg; the handler's result.
  LRESULT Notify(UINT msg, int code, CTreeListItem* item, const TreeListPoint* point = nullptr);

 protected:
  /// The check box of item was clicked (before the mark changes); true when it may toggle.
  virtual bool OnCheckClicked(CTreeListItem* item) = 0;
  /// The mark of item changed by a click.
  virtual void OnCheckChanged(CTreeListItem*) {}
  virtual void OnSelectionChanged(CTreeListItem* item) = 0;
  void ToggleByClick(CTreeListItem* item);
  HWND NotifyWindow() const;
  CTreeListItem* Resolve(void* handle);
  void Forget(CTreeListItem* item);  // an item (and its children) is about to go
  virtual void OnItemGone(CTreeListItem*) {}
  bool IsItem(const CTreeListItem* item) const;

  size_t m_count = 0;     // items in the tree
  size_t m_maxItems = 0;  // 0: no limit

 private:
  friend class TreeListCheckDelegate;
  void ShowImage(CTreeListItem* item);

  CTreeListItem m_root;
  unsigned m_style = 0;
  HWND m_notify = nullptr;
  bool m_quiet = false;  // selection changed by a call, not by the user
  const CImageList* m_images = nullptr;
};
