/*
 * Shows the selected message as a tree of protocols and fields, with columns defined by a builder.
 * Each row stores the address of its node in m_message, the view's own copy, so rows must be
 * deleted before that copy is replaced. Columns must exist before rows are inserted, because a
 * row's texts and colours are set column by column. Requests to the owner go through the frame as
 * synchronous messages, and menu commands work on the selected row or the last right-clicked
 * point.
 */
#include "duopane/mtview.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include "dissector/stkeditor.h"
#include "duopane/dectwoviewwnd.h"
#include "guitoolkit/colors.h"
#include "guitoolkit/fonts.h"
#include "guitoolkit/newmenu.h"
#include "guitoolkit/prompter.h"
#include "guitoolkit/qtwindowtarget.h"
#include "stackcanvas/diagramentity.h"
#include "viewparts/colorthememodel.h"
#include "viewparts/mtviewcolumncfg.h"
#include "viewparts/resource_ids.h"
#include "viewparts/stkeditor.h"
#include "viewparts/viewnotify.h"
#include "viewparts/winmessages.h"

namespace {

// The tree-list's style words as the pane sets them, in this order.
constexpr unsigned kTreeStyleFirst = 0x77C, kTreeStyleAdded = 0x50000, kTreeStyle = 0x102779F9;
constexpr unsigned kColumnFormat = 0x104144;
// The item state every row gets.
constexpr unsigned kRowState = 0x2;
// The item data role that keeps a row's kind (node kind - 1).
constexpr int kKindRole = Qt::UserRole + 1;

}  // namespace

CMTView::CMTView(QWidget* parent) : CView(parent) {
  m_tree.SetMaxTreeListItemBuffNum(65536);
  m_tree.Create(0, rect(), this, IDC_MT_TREE);
  // Painting stays off until the columns are built; OnInitialUpdate or a change of source turns it
  // on again.
  m_tree.setUpdatesEnabled(false);
  m_tree.SetStyle(kTreeStyleFirst);
  m_tree.SetStyle(m_tree.GetStyle() + kTreeStyleAdded);
  m_tree.SetStyle(kTreeStyle);
  m_tree.SetTrueColorImageList(IDB_MT_IMAGES, 16, m_images);
  m_font = gui::LogFont("Courier", 0, 500);
  setFont(m_font);
  m_tree.SetFont(m_font);
  update();
  m_tree.update();

  OnCommand(ID_MT_ADD_TO_OVERVIEW, [this] { OnAddToOverview(); });
  OnCommand(ID_MT_CONFIG_COLUMNS, [this] { OnConfigColumns(); });
  OnCommand(ID_MT_COPY_CELL, [this] { OnCopyCell(); });
  OnCommand(ID_MT_HIGHLIGHT, [this] { OnHighlight(); });
  OnCommand(ID_MT_FIT_COLUMNS, [this] { OnFitColumns(); });
  // F5, F6 and F8 belong to the tree while it has the focus, before any shortcut of the frame
  // (F6 is the frame's next pane elsewhere).
  m_tree.installEventFilter(this);
}

// The protocol-stack dialog is a child of the view and goes with it.
CMTView::~CMTView() = default;

bool CMTView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &m_tree || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
    return CView::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  UINT command = 0;
  // A key pressed with a modifier is left to the normal handling, so Shift+F5 is not taken here.
  if (key->modifiers() == Qt::NoModifier) {
    if (key->key() == Qt::Key_F5) command = ID_MT_ADD_TO_OVERVIEW;
    if (key->key() == Qt::Key_F6) command = ID_MT_NEW_FILTER;
    if (key->key() == Qt::Key_F8) command = ID_MT_FIT_COLUMNS;
  }
  if (command == 0) return CView::eventFilter(watched, event);
  event->accept();  // for ShortcutOverride: the key comes here as a key press, no shortcut fires
  // The same key arrives twice, first as ShortcutOverride and then as KeyPress; acting on the
  // second alone runs the command once.
  if (event->type() == QEvent::KeyPress) SendMessage(WM_COMMAND, command, 0);
  return true;
}

void CMTView::resizeEvent(QResizeEvent* event) {
  CView::resizeEvent(event);
  m_tree.setGeometry(rect());
  m_tree.update();
}

void CMTView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  // Without the frame the builder cannot be asked for, so m_initialised stays false and a later
  // call can still do the work.
  if (m_pTwoViewWnd == nullptr || m_initialised) return;
  // The owner must set 0 for the builder to be used; if nobody answers, the value stays -1 and no
  // columns are built.
  int result = -1;
  SMtViewNotify notify;
  notify.code = MT_NOTIFY_GET_BUILDER;
  notify.result = &result;
  SendToOwner(notify);
  if (result == 0) {
    m_pBuilder = notify.builder;
    FetchColumns();
  }
  BuildColumns();
  m_tree.setUpdatesEnabled(true);
  m_initialised = true;
}

void CMTView::FetchColumns() {
  // Both pointers are cleared first so that none from an earlier builder remains when there is no
  // builder now.
  m_pMoColumns = nullptr;
  m_pMtColumns = nullptr;
  if (m_pBuilder != nullptr) m_pBuilder->GetMtMoColumnInfoRef(m_pMoColumns, m_pMtColumns);
}

// Adds to the columns already there, so callers other than the first must run DeleteAllColumns
// before it.
void CMTView::BuildColumns() {
  if (m_pMtColumns == nullptr) return;
  for (size_t i : mttree::ShownColumns(*m_pMtColumns)) {
    const _SMtColumn& column = *(*m_pMtColumns)[i];
    m_tree.InsertColumn(column.name, kColumnFormat, 0, 0, 0, 0, column.type == MT_COLUMN_BIN_VALUE);
  }
  // Widths wait until the columns are in, because they are computed from the final count.
  const std::vector<int> widths = mttree::ColumnWidths(size_t(m_tree.GetColumnCount()), width());
  for (size_t c = 0; c < widths.size(); ++c) m_tree.SetColumnWidth(int(c), widths[c], 0, 1000);
}

// Takes column 0 each time, as the rest move down by one after a deletion.
void CMTView::DeleteAllColumns() {
  while (m_tree.GetColumnCount() > 0) m_tree.DeleteColumn(0);
}

void CMTView::SetProtocolStkDlg(QWidget* dialog) {
  m_stkDialog = dialog;
  m_stkDialogClosed = false;
}

void CMTView::ShowProtocolStkDlg(bool show) {
  // Once m_stkDialogClosed is set, switching tabs no longer brings the dialog back;
  // SetProtocolStkDlg clears the flag.
  if (m_stkDialog && !m_stkDialogClosed) m_stkDialog->setVisible(show);
}

// A root node gets no row of its own: its title and error go to the tree's header and its children
// become the top rows. A node of another kind is inserted as a top row itself.
void CMTView::InsertTree(const _SMtNodeInfo& root) {
  if (root.kind != MT_NODE_ROOT) {
    InsertNode(root, TLI_ROOT);
    return;
  }
  m_tree.SetTitleText(QString::fromUtf8(root.title != nullptr ? root.title : ""));
  m_tree.SetDecodeStatus(root.error);
  m_highlightItems.clear();
  for (int32_t i = 0; i < root.childCount; ++i) InsertNode(root.children[i], TLI_ROOT);
  if (m_highlightItems.empty()) return;
  // The marked rows are handled after all rows are in and laid out, since scrolling to a row needs
  // its place. Each is made visible in turn, so the last one has the final say.
  m_tree.Layout();
  const QColor marked = gui::fromColorRef(kMtMarkedBackground);
  for (CTreeListItem* item : m_highlightItems) {
    m_tree.EnsureVisible(item);
    for (int c = 0; c < m_tree.GetColumnCount(); ++c) item->setBackground(c, marked);
  }
  // These are bare item pointers, which must not be kept beyond the next DeleteAllItems.
  m_highlightItems.clear();
}

void CMTView::InsertNode(const _SMtNodeInfo& node, void* parent) {
  CTreeListItem* item = m_tree.InsertItem(node.text, parent, TLI_LAST);
  // The children are skipped as well, since they would have no parent row.
  if (item == nullptr) return;  // the item buffer is full
  m_tree.SetItemState(item, kRowState, 0);
  const int columns = m_tree.GetColumnCount();
  // Every later column starts with an empty text; those the node has texts for are overwritten
  // below.
  for (int c = 1; c < columns; ++c) m_tree.SetItemText(item, "", c);
  const mttree::NodeLook look = mttree::LookOf(node, m_highlightedProtocol);
  m_tree.SetItemImage(item, look.image, look.image, look.image, look.image);
  const QColor text = gui::fromColorRef(look.text);
  // At least column 0 is coloured, even when the tree has no columns yet.
  for (int c = 0; c < std::max(columns, 1); ++c) item->setForeground(c, text);
  if (mttree::IsMarked(node)) {
    // A marked row gets its background in InsertTree and not here.
    m_highlightItems.push_back(item);
  } else {
    const QColor background = gui::fromColorRef(look.background);
    for (int c = 0; c < std::max(columns, 1); ++c) item->setBackground(c, background);
    if (look.highlighted) m_tree.EnsureVisible(item);
  }
  item->setData(0, kKindRole, node.kind - 1);
  // The row keeps this address, and SelectedNode and the dump pane read it back, so the node must
  // outlive the row.
  m_tree.SetItemData(item, reinterpret_cast<uintptr_t>(&node));
  // Column 0 already holds node.text, so the node's columnTexts[0] is not shown. Texts beyond the
  // tree's columns are ignored.
  for (int32_t c = 1; c < node.columnCount && c < columns; ++c)
    if (node.columnTexts != nullptr && node.columnTexts[c] != nullptr)
      m_tree.SetItemText(item, node.columnTexts[c], c);
  for (int32_t i = 0; i < node.childCount; ++i) InsertNode(node.children[i], item);
}

// Makes the rows again from the copy already held, which is enough when just the highlighted
// protocol has changed.
void CMTView::Rebuild() {
  m_tree.DeleteAllItems();
  if (m_message.Root() != nullptr) InsertTree(*m_message.Root());
  m_tree.Layout();
  update();
}

void CMTView::ShowMessage(const SMoListNotify& notify) {
  // The highlight is chosen in the stack dialog, so without the dialog it ends with the next
  // message.
  if (!m_stkDialog) m_highlightedProtocol = -1;
  m_tree.DeleteAllItems();  // before the rows' nodes go
  m_message.Assign(notify.root);
  // Without a message number the row serves as one. The cast to 32 bits first keeps a row of -1 at
  // 4294967295 instead of extending its sign.
  m_messageNo = notify.messageNo != nullptr ? *notify.messageNo : uint64_t(uint32_t(notify.row));
  Rebuild();
  const _SMtNodeInfo* root = m_message.Root();
  if (m_stkDialog && root != nullptr && root->kind == MT_NODE_ROOT) {
    // The dialog marks the message's protocols in its drawing.
    std::vector<uint32_t> ids;
    // One id for each top node, in message order and with repeats kept. The dialog gets a pointer
    // into this local vector, so it must be done with it when the call returns.
    for (int32_t i = 0; i < root->childCount; ++i) ids.push_back(uint32_t(root->children[i].protocolId));
    ::SendMessage(gui::HandleOf(m_stkDialog), WM_UPDATE_EXISTING_PROTOCOL, WPARAM(ids.size()),
                  reinterpret_cast<LPARAM>(ids.data()));
  }
}

LRESULT CMTView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MO_LIST_NOTIFY: {
      auto* notify = reinterpret_cast<const SMoListNotify*>(lParam);
      if (notify == nullptr) return 0;
      if (notify->code == MO_NOTIFY_SELECTED) {
        ShowMessage(*notify);
      } else if (notify->code == MO_NOTIFY_SOURCE_CHANGED) {
        // The column lists come from the builder, so they are fetched again; the rows go before
        // the columns, and the new columns come last.
        m_pBuilder = notify->builder;
        FetchColumns();
        m_tree.DeleteAllItems();
        DeleteAllColumns();
        BuildColumns();
        m_tree.setUpdatesEnabled(true);
      }
      return 0;
    }
    case WM_MT_TREE_LIST_NOTIFY:
      return OnTreeNotify(wParam, lParam);
    case WM_EDITOR_ENTITY_SELECTED: {
      auto* data = reinterpret_cast<const _SDiagramEntityAttachData*>(lParam);
      // The type is checked before the cast below, because only a box carries a protocol node in
      // its data.
      if (data == nullptr || data->type != kStkEntityBox || data->data == 0 || m_message.Root() == nullptr)
        return 0;
      m_highlightedProtocol = int(reinterpret_cast<const StkHlpProtocolNode*>(data->data)->protocolId);
      Rebuild();
      return 0;
    }
    case WM_MT_COLUMN_SWAP:
      if (m_pMtColumns == nullptr) return -1;
      // Both parameters are positions among the shown columns. The swap changes the builder's
      // list, not the columns in the tree.
      return mttree::SwapShownColumns(*m_pMtColumns, long(wParam), long(lParam));
    case WM_REFRESH_VIEW:
      m_tree.viewport()->update();
      if (m_stkDialog && gui::HandleOf(m_stkDialog) != nullptr)
        ::SendMessage(gui::HandleOf(m_stkDialog), WM_REFRESH_VIEW, 0, 0);
      return 0;
    default:
      return CView::WindowProc(msg, wParam, lParam);
  }
}

LRESULT CMTView::OnTreeNotify(WPARAM wParam, LPARAM lParam) {
  auto* notify = reinterpret_cast<const STreeListNotify*>(lParam);
  if (notify == nullptr) return -1;
  switch (notify->code) {
    case TLN_SELCHANGED:
      if (notify->item == nullptr) return -1;
      // Passed on unchanged. The frame sends this message to the dump pane alone, so it does not
      // come back here.
      if (m_pTwoViewWnd != nullptr) m_pTwoViewWnd->SendMessage(WM_MT_TREE_LIST_NOTIFY, wParam, lParam);
      return 0;
    case TLN_RCLICK:
      ContextMenu(notify->point != nullptr ? QPoint(notify->point->x, notify->point->y) : QPoint());
      return 0;
    case TLN_VIEWTOGGLE:
      if (m_pTwoViewWnd != nullptr) m_pTwoViewWnd->ToggleHexView();
      return 0;
    default:
      return 0;
  }
}

void CMTView::ContextMenu(QPoint point) {
  CNewMenu menu;
  menu.LoadMenu(IDR_MT_CONTEXT);
  menu.LoadTrueColorToolBar(IDR_MAINFRAME, 16, IDB_TOOLBAR_NORMAL, IDB_TOOLBAR_HOT);
  // OnCopyCell runs from this menu and looks the cell up by this point, so it is stored before the
  // menu opens.
  m_rightClick = point;
  menu.TrackPopupMenu(0, m_tree.mapToGlobal(point), CommandRoute());
}

// The result points into m_message and is good only until the next message is assigned.
const _SMtNodeInfo* CMTView::SelectedNode() const {
  CTreeListItem* item = m_tree.GetSelectedItem();
  return item != nullptr ? reinterpret_cast<const _SMtNodeInfo*>(m_tree.GetItemData(item)) : nullptr;
}

// The callers pass a local record with a pointer to a local result, so the message must be sent,
// not posted. Without a frame the result keeps its -1.
void CMTView::SendToOwner(SMtViewNotify& notify) const {
  if (m_pTwoViewWnd != nullptr)
    m_pTwoViewWnd->SendMessage(WM_MT_VIEW_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

void CMTView::OnAddToOverview() {
  const _SMtNodeInfo* node = SelectedNode();
  if (node == nullptr) return;
  int result = -1;
  SMtViewNotify notify;
  notify.code = MT_NOTIFY_ADD_COLUMN;
  notify.node = node;
  notify.result = &result;
  SendToOwner(notify);
}

void CMTView::OnConfigColumns() {
  SessionInterface* session = m_pTwoViewWnd != nullptr ? m_pTwoViewWnd->GetSession() : nullptr;
  CMtViewColumnCfg dialog(session, nullptr, nullptr);
  // Nothing is touched unless the dialog was confirmed with changes and there is a builder to take
  // them.
  if (dialog.DoModal() != IDOK || !dialog.IsModified() || m_pBuilder == nullptr) return;
  std::vector<_SMtColumn*> columns = dialog.GetColumnList();
  m_pBuilder->ApplyNewMtColumn(&columns);
  // The lists may have been replaced by the new columns, so the pointers are read again before
  // anything is built from them.
  FetchColumns();
  m_tree.DeleteAllItems();
  DeleteAllColumns();
  BuildColumns();
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* bytes = nullptr;
  // The message is asked for again by its number so that its column texts match the new columns.
  // If that fails, the old copy is shown again.
  if (m_message.Root() != nullptr && m_pBuilder->GetMtMdViewInfo(m_messageNo, root, bytes) == 0)
    m_message.Assign(root);
  Rebuild();
}

void CMTView::OnCopyCell() {
  CTreeListItem* item = m_tree.HitTest(m_rightClick);
  if (item == nullptr) return;
  // HitTest takes the point in tree coordinates but columnAt needs the viewport's. Right of the
  // last column columnAt gives -1, which counts as column 0.
  const int column = m_tree.columnAt(m_tree.viewport()->mapFrom(&m_tree, m_rightClick).x());
  const std::string text = mttree::CellCopyText(m_tree.GetItemText(item, std::max(column, 0)));
  QApplication::clipboard()->setText(QString::fromUtf8(text.c_str()));
}

void CMTView::OnHighlight() {
  const _SMtNodeInfo* node = SelectedNode();
  CMOColorCfg rule;
  if (node == nullptr || m_pBuilder == nullptr || !mttree::MakeHighlightRule(*node, rule)) return;
  // An equal rule is reported and not added twice.
  if (m_pBuilder->IsExisted(rule)) {
    gui::prompter().MessageBox(this, "The same message overview color theme config already set!", QString(),
                               MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The builder creates the entry and the finished rule is copied into it; the owner is then asked
  // to repaint.
  CMOColorCfg* created = m_pBuilder->CreateMOColorCfg();
  if (created == nullptr) return;
  CopyMOColorCfg(rule, *created);
  int result = -1;
  SMtViewNotify notify;
  notify.code = MT_NOTIFY_REPAINT;
  notify.result = &result;
  SendToOwner(notify);
}

void CMTView::OnFitColumns() {
  for (int c = 0; c < m_tree.GetColumnCount(); ++c) m_tree.SetColumnWidth(c, mttree::kFitContent, 0, 0);
}
