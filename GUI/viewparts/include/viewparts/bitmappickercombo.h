#pragma once

#include <QComboBox>
#include <QPixmap>
#include <QString>
#include <map>
#include <vector>

#include "guitoolkit/wnd.h"
#include "platform/export.h"

/// A drop-down list of pictures with captions. Items come only through the bitmap operations; each
/// bitmap is loaded from the resource modules once, and every item is as tall as the tallest
/// picture plus 6.
class TALVEX_EXPORT CBitmapPickerCombo : public QComboBox, public CWnd {
  Q_OBJECT

 public:
  explicit CBitmapPickerCombo(QWidget* parent = nullptr);
  ~CBitmapPickerCombo() override;

  int AddBitmap(unsigned bitmapId, const char* caption);
  /// The item's index; -1 when the bitmap cannot be loaded or the index is beyond the end.
  int InsertBitmap(int index, unsigned bitmapId, const char* caption);
  /// The caption, empty beyond the items.
  QString GetString(int index) const;
  int FindString(const QString& caption) const;
  /// Selects the first item with the caption; its index, -1 (nothing changed) when there is none.
  int SelString(const QString& caption);
  /// Removes the first item with the caption; its former index, -1 when there is none.
  int DelString(const QString& caption);

  /// Plain text items are refused.
  int AddString(const QString&) { return -1; }
  int InsertString(int, const QString&) { return -1; }
  int DeleteString(int) { return -1; }

  /// The picture of an item, NULL when it has none.
  const QPixmap* GetItemBitmap(int index) const;
  QSize MaxBitmapSize() const { return m_max; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class BitmapItemDelegate;
  /// Draws item index into rect as a list entry or the selection field.
  void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected, bool focused) const;

  std::map<unsigned, QPixmap> m_bitmaps;
  std::vector<QString> m_captions;
  QSize m_max{0, 0};
};
