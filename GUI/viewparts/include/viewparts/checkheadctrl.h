#pragma once

#include <QHeaderView>

#include "platform/export.h"

class CQuickList;

/// The header of a quick list with a check box in its first column: a click on it checks or
/// unchecks every row, reported to the list's parent as a check-box click on each row in turn
/// (WM_LIST_ITEM_CLICK, the new state given). The state is the image of header item 0:
/// 1 unchecked, 2 checked.
class TALVEX_EXPORT CCheckHeadCtrl : public QHeaderView {
  Q_OBJECT

 public:
  static constexpr int kUnchecked = 1, kChecked = 2;

  CCheckHeadCtrl();
  /// Becomes list's header (the list owns it).
  void Install(CQuickList* list);

  int GetCheckImage() const { return m_image; }
  void SetCheckImage(int image);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  void OnItemClick(int section);
  QRect CheckRect(const QRect& section) const;

  CQuickList* m_list = nullptr;
  int m_image = kUnchecked;
};
