#pragma once

#include <QStyledItemDelegate>

class TreeListBase;

/// Takes the check-box click away from the item view: the control is told first (so that its
/// handler reads the old mark and may refuse the toggle), then it toggles the mark itself.
class TreeListCheckDelegate final : public QStyledItemDelegate {
 public:
  explicit TreeListCheckDelegate(TreeListBase* tree);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  TreeListBase* m_tree;
};
