/*
 * Puts a check box into the first section of a list's header and passes its state on to the rows.
 * A click on that section flips the header's image, then sends the list one simulated check box
 * click per row, so the list's usual click handling does the work. Install has to come first,
 * since clicks are ignored without a list.
 */
#include "viewparts/checkheadctrl.h"

#include <QPainter>
#include <QStyleOption>

#include "quicklist/quicklist.h"

CCheckHeadCtrl::CCheckHeadCtrl() : QHeaderView(Qt::Horizontal) {
  setSectionsClickable(true);
  setHighlightSections(false);
  connect(this, &QHeaderView::sectionClicked, this, &CCheckHeadCtrl::OnItemClick);
}

void CCheckHeadCtrl::Install(CQuickList* list) {
  m_list = list;
  // Read before the header is replaced, because afterwards horizontalHeader() would return this
  // object and the list's setting would be lost.
  setStretchLastSection(list->horizontalHeader()->stretchLastSection());
  list->setHorizontalHeader(this);
  setSectionsClickable(true);
}

void CCheckHeadCtrl::SetCheckImage(int image) {
  m_image = image;
  viewport()->update();
}

void CCheckHeadCtrl::OnItemClick(int section) {
  if (section != 0 || !m_list) return;
  SetCheckImage(m_image == kUnchecked ? kChecked : kUnchecked);
  CQuickList::CListHitInfo hit;
  hit.m_subItem = 0;
  // The click carries the state to set, so rows that differ beforehand all receive the same value
  // instead of each being flipped.
  hit.m_flags = CQuickList::ON_CHECKBOX | CQuickList::CHECK_GIVEN;
  hit.m_checked = m_image == kChecked;
  for (int row = 0; row < m_list->GetItemCount(); ++row) {
    hit.m_item = row;
    m_list->SendClick(hit);
  }
}

QRect CCheckHeadCtrl::CheckRect(const QRect& section) const {
  QStyleOptionButton box;
  const QRect size = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, this);
  return QRect(section.left() + 4, section.center().y() - size.height() / 2, size.width(), size.height());
}

void CCheckHeadCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (logicalIndex != 0) {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    return;
  }
  // The section's face over the whole width, the title right of the check box.
  QStyleOptionHeader face;
  initStyleOption(&face);
  face.rect = rect;
  style()->drawControl(QStyle::CE_HeaderSection, &face, painter, this);
  const QRect box = CheckRect(rect);
  painter->save();
  // The title gives way to the box's 4 pixel margin, its width and a gap of 2: a 13 pixel box
  // covers 4 to 16 and the title's section starts at 19.
  QHeaderView::paintSection(painter, rect.adjusted(box.width() + 6, 0, 0, 0), logicalIndex);
  painter->restore();
  QStyleOptionButton check;
  check.rect = box;
  check.state = QStyle::State_Enabled | (m_image == kChecked ? QStyle::State_On : QStyle::State_Off);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, this);
}
