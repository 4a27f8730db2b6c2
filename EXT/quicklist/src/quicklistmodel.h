#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

class CQuickList;

/// The rows of a CQuickList as a Qt model: a count, the column titles, and every cell asked of the
/// list's parent when the view needs it.
class QuickListModel final : public QAbstractTableModel {
 public:
  explicit QuickListModel(CQuickList* list);

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(m_titles.size());
  }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void SetRows(int rows);
  int AddColumn(int at, const QString& title, Qt::Alignment align);
  void Changed(int first, int last);

 private:
  CQuickList* m_list;
  int m_rows = 0;
  QStringList m_titles;
  std::vector<Qt::Alignment> m_aligns;
};
