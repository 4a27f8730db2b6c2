/*
 * Puts a title band above a tree's header and reports user actions to the owner window as
 * messages. Column moves go straight to NotifyWindow(); check clicks, selection changes, right
 * clicks and Ctrl+H go through Notify. m_titleHeight drives updateGeometries, which stacks band,
 * header and rows.
 */
#include "treegrid/treelistctrl.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>

#include "viewparts/winmessages.h"

namespace {

// The title's indent, and its band's margin above and below the text when no header sets the height.
constexpr int kTitlePadding = 4;

}  // namespace

CTreeListCtrl::CTreeListCtrl() {
  header()->setSectionsMovable(true);
  connect(header(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
    // Positions among the shown columns.
    auto shown = [this](int visual) {
      // Hidden sections do not count: if the section at visual index 1 is hidden, visual index 2
      // gives position 1.
      int position = 0;
      for (int v = 0; v < visual; ++v)
        position += header()->isSectionHidden(header()->logicalIndex(v)) ? 0 : 1;
      return position;
    };
    ::SendMessage(NotifyWindow(), WM_MT_COLUMN_SWAP, WPARAM(shown(from)), LPARAM(shown(to)));
  });
}

CTreeListCtrl::~CTreeListCtrl() = default;

void CTreeListCtrl::SetTitleAreaHeight(int height) {
  // Zero or less hides the band but keeps the label and its text for a later positive height.
  m_titleHeight = height > 0 ? height : 0;
  if (m_titleHeight && !m_title) {
    m_title = new QLabel(this);  // owned by the control
    m_title->setAutoFillBackground(true);
    m_title->setBackgroundRole(QPalette::Button);
    m_title->setIndent(kTitlePadding);
  }
  if (m_title) m_title->setVisible(m_titleHeight > 0);
  updateGeometries();
}

void CTreeListCtrl::SetTitleText(const QString& text) {
  if (!m_title) {
    // A header without columns has no height: the band then takes a line of the control's text.
    const int headerHeight = header()->sizeHint().height();
    // Both results are positive, so m_title exists afterwards: without a header height, a 16-pixel
    // font gives 16 + 2 * 4 = 24.
    SetTitleAreaHeight(headerHeight > 0 ? headerHeight : fontMetrics().height() + 2 * kTitlePadding);
  }
  m_title->setText(text);
}

void CTreeListCtrl::updateGeometries() {
  QTreeWidget::updateGeometries();
  if (!m_titleHeight) return;
  const int headerHeight = isHeaderHidden() ? 0 : header()->height();
  // The base class made room for the header only. With a header of 24 and a title of 20, rows
  // start 44 down inside the frame, the header 20 down and the title at the top.
  setViewportMargins(0, headerHeight + m_titleHeight, 0, 0);
  const QRect view = viewport()->geometry();
  header()->setGeometry(view.left(), view.top() - headerHeight, view.width(), headerHeight);
  m_title->setGeometry(view.left(), view.top() - headerHeight - m_titleHeight, view.width(), m_titleHeight);
}

CTreeListItem* CTreeListCtrl::FindItemByText(const char* text, bool matchCase, bool whole) const {
  if (!text) return nullptr;
  const QString wanted = QString::fromUtf8(text);
  const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // A parent comes before its children, so the topmost match wins, even inside a collapsed branch.
  for (QTreeWidgetItemIterator it(const_cast<CTreeListCtrl*>(this)); *it; ++it) {
    const QString have = (*it)->text(0);
    if (whole ? have.compare(wanted, cs) == 0 : have.contains(wanted, cs))
      return static_cast<CTreeListItem*>(*it);
  }
  return nullptr;
}

void CTreeListCtrl::Layout() {
  doItemsLayout();
  viewport()->update();
}

// Zero from the owner accepts the click; any other answer refuses it.
bool CTreeListCtrl::OnCheckClicked(CTreeListItem* item) {
  return Notify(WM_MT_TREE_LIST_NOTIFY, TLN_CHECKCLICK, item) == 0;
}

void CTreeListCtrl::OnSelectionChanged(CTreeListItem* item) {
  Notify(WM_MT_TREE_LIST_NOTIFY, TLN_SELCHANGED, item);
}

void CTreeListCtrl::contextMenuEvent(QContextMenuEvent* event) {
  const QPoint at = viewport()->mapTo(this, event->pos());  // the event comes in viewport coordinates
  auto* item = HitTest(at);
  if (item) SelectItem(item);
  // Lives only during the Notify call, so the owner must copy the point to keep it.
  const TreeListPoint point{at.x(), at.y()};
  Notify(WM_MT_TREE_LIST_NOTIFY, TLN_RCLICK, item, &point);
}

void CTreeListCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_H && event->modifiers() == Qt::ControlModifier) {
    Notify(WM_MT_TREE_LIST_NOTIFY, TLN_VIEWTOGGLE, GetSelectedItem());
    return;
  }
  QTreeWidget::keyPressEvent(event);
}
