#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QPixmap>
#include <QStringList>
#include <QTableView>
#include <functional>

#include "guitoolkit/wnd.h"
#include "triopane/rowcache.h"

class CMOView;

/// The message-overview list's control id.
constexpr UINT IDC_MO_LIST = 1009;

/// The rows of the message-overview list: a count and the header names; every cell and colour is
/// asked of the row source when it is painted, so no row is kept here.
class CMOViewListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using RowSource = std::function<const triopane::RowCopy*(int row)>;

  explicit CMOViewListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  void SetRowSource(RowSource source) { m_rows = std::move(source); }
  /// A new row count: growth inserts rows, anything else resets the model.
  void SetItemCount(int count);
  void SetColumns(const QStringList& names);

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_count; }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(m_columns.size());
  }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  RowSource m_rows;
  int m_count = 0;
  QStringList m_columns;
};

/// The list of the message-overview view: one row per message of the frame source, one column per
/// enabled message-overview column, rows in the colours of the builder's rules (red text for a
/// frame that did not decode cleanly). A selection change, a double click, a header drag and the
/// context menu go to the view; while a search runs the list shows a picture of itself.
class CMOViewListCtrl : public QTableView, public CWnd {
  Q_OBJECT

 public:
  explicit CMOViewListCtrl(CMOView* view);
  ~CMOViewListCtrl() override;

  CMOViewListModel& Model() { return m_model; }
  /// The first selected row, -1 when none.
  int GetFirstSelectedRow() const;
  /// Clears every selected row.
  void ClearSelection();
  /// Scrolls row into view, selects it and gives the list the focus.
  void SelectRow(int row);
  int GetItemCount() const { return m_model.rowCount(); }
  /// The row last reported to the view as selected, -1 for none.
  int LastReportedRow() const { return m_lastReported; }

  /// Paints the list once into a picture that it shows from now on.
  void TakeSnapshot();
  void DropSnapshot();
  bool HasSnapshot() const { return m_snapshot; }

  /// Fits every column to its contents and header.
  void FitColumnWidths();
  /// The width of "X" in the list's font.
  int XWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 private:
  void OnSectionMoved(int logical, int oldVisual, int newVisual);

  CMOView* m_view;
  CMOViewListModel m_model;
  QFont m_font;
  int m_lastReported = -1;
  bool m_snapshot = false;
  QPixmap m_picture;
  bool m_selecting = false;  // a programmatic selection is being made
};
