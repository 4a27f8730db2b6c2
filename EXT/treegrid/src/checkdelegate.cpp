/*
 * Decides what a mouse or key event on a cell with a check box does. Left clicks on the box and
 * the Space and Select keys go to the tree's ToggleByClick, which asks the control before changing
 * the mark. Cells without a check state keep the standard handling.
 */
#include "checkdelegate.h"

#include <QApplication>
#include <QMouseEvent>

#include "treegrid/treelistbase.h"

TreeListCheckDelegate::TreeListCheckDelegate(TreeListBase* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

bool TreeListCheckDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option, const QModelIndex& index) {
  // CTreeListItem::data gives no check state outside column 0 or without TLC_CHECKBOX.
  if (!(index.flags() & Qt::ItemIsUserCheckable) || !index.data(Qt::CheckStateRole).isValid())
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  const auto type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
      type == QEvent::MouseButtonDblClick) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The style needs the option filled from the index to place the box.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
    if (mouse->button() != Qt::LeftButton || !box.contains(mouse->position().toPoint())) return false;
    // Only the release toggles; press and double click are just swallowed.
    if (type == QEvent::MouseButtonRelease)
      m_tree->ToggleByClick(static_cast<CTreeListItem*>(m_tree->itemFromIndex(index)));
    return true;  // the view never toggles the mark itself
  }
  if (type == QEvent::KeyPress) {
    auto key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Space || key == Qt::Key_Select) {
      m_tree->ToggleByClick(static_cast<CTreeListItem*>(m_tree->itemFromIndex(index)));
      return true;
    }
  }
  return false;
}
