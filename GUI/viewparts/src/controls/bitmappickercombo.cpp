/*
 * Shows a combo box whose items are bitmaps with optional captions. Each item stores its bitmap id
 * as item data; the pixmaps lie in a cache shared by items of the same id, and the captions in a
 * list that runs parallel to the items. The popup's delegate and the closed field's paintEvent
 * both draw through DrawItem, so the two look alike.
 */
#include "viewparts/bitmappickercombo.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include "guitoolkit/colors.h"
#include "guitoolkit/qtresources.h"

// Forwards the popup's painting and sizing to the combo. The combo is its parent and deletes it,
// so m_combo outlives its use.
class BitmapItemDelegate final : public QStyledItemDelegate {
 public:
  explicit BitmapItemDelegate(CBitmapPickerCombo* combo) : QStyledItemDelegate(combo), m_combo(combo) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    m_combo->DrawItem(*painter, option.rect, index.row(), option.state & QStyle::State_Selected,
                      option.state & QStyle::State_HasFocus);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // The same size for every row, taken from the largest bitmap, with room for the margins
    // DrawItem leaves.
    return {m_combo->m_max.width() + 2, m_combo->m_max.height() + 6};
  }

 private:
  CBitmapPickerCombo* m_combo;
};

CBitmapPickerCombo::CBitmapPickerCombo(QWidget* parent) : QComboBox(parent), CWnd(this) {
  setItemDelegate(new BitmapItemDelegate(this));
}

CBitmapPickerCombo::~CBitmapPickerCombo() = default;

int CBitmapPickerCombo::AddBitmap(unsigned bitmapId, const char* caption) {
  return InsertBitmap(count(), bitmapId, caption);
}

// Returns the index used, or -1 if the bitmap can't be loaded or the index is out of range; -1 as
// index appends. A null caption is stored as an empty one.
int CBitmapPickerCombo::InsertBitmap(int index, unsigned bitmapId, const char* caption) {
  auto cached = m_bitmaps.find(bitmapId);
  if (cached == m_bitmaps.end()) {
    QPixmap loaded = gui::LoadBitmap(bitmapId);
    if (loaded.isNull()) return -1;
    cached = m_bitmaps.emplace(bitmapId, std::move(loaded)).first;
  }
  if (index == -1) index = count();
  if (index < 0 || index > count()) return -1;
  const QString text = QString::fromUtf8(caption ? caption : "");
  insertItem(index, text, bitmapId);
  // Must stay in step with the items, since GetString and FindString look only here.
  m_captions.insert(m_captions.begin() + index, text);
  // Grows only; DelString does not shrink it. Row heights depend on it, hence the new layout
  // below.
  m_max = m_max.expandedTo(cached->second.size());
  setMinimumHeight(m_max.height() + 6);
  view()->doItemsLayout();
  updateGeometry();
  return index;
}

QString CBitmapPickerCombo::GetString(int index) const {
  return index >= 0 && size_t(index) < m_captions.size() ? m_captions[size_t(index)] : QString();
}

// The match is exact and case-sensitive; among equal captions the first one wins.
int CBitmapPickerCombo::FindString(const QString& caption) const {
  for (size_t i = 0; i < m_captions.size(); ++i)
    if (m_captions[i] == caption) return int(i);
  return -1;
}

int CBitmapPickerCombo::SelString(const QString& caption) {
  const int index = FindString(caption);
  if (index >= 0) setCurrentIndex(index);
  return index;
}

int CBitmapPickerCombo::DelString(const QString& caption) {
  const int index = FindString(caption);
  if (index < 0) return -1;
  removeItem(index);
  m_captions.erase(m_captions.begin() + index);
  return index;
}

const QPixmap* CBitmapPickerCombo::GetItemBitmap(int index) const {
  // This also covers a current index of -1: DrawItem then gets null and leaves the field empty.
  if (index < 0 || index >= count()) return nullptr;
  auto it = m_bitmaps.find(itemData(index).toUInt());
  return it == m_bitmaps.end() ? nullptr : &it->second;
}

void CBitmapPickerCombo::DrawItem(QPainter& painter, const QRect& rect, int index, bool selected,
                                  bool focused) const {
  const QPixmap* bitmap = GetItemBitmap(index);
  if (!bitmap) return;
  painter.save();
  const bool enabled = isEnabled();
  if (enabled) {
    painter.fillRect(rect, gui::SysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    painter.setPen(gui::SysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  } else {
    painter.setPen(gui::fromColorRef(0xC0C0C0));
  }
  const QString caption = GetString(index);
  // Centres a band as high as the largest bitmap, then each bitmap within it. With a row height of
  // 22, a largest height of 16 and a bitmap height of 10, the band starts 3 pixels down and the
  // bitmap 6.
  const int top = rect.top() + (rect.height() - m_max.height()) / 2;
  if (caption.isEmpty()) {
    painter.drawPixmap(rect.left() + (rect.width() - bitmap->width()) / 2,
                       rect.top() + (rect.height() - bitmap->height()) / 2, *bitmap);
  } else {
    painter.drawPixmap(rect.left() + 2, top + (m_max.height() - bitmap->height()) / 2, *bitmap);
    // Offset by the largest width, not this bitmap's, so that the captions line up in one column.
    const QRect text = rect.adjusted(m_max.width() + 4, 0, 0, 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
  }
  if (focused && enabled) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
  painter.restore();
}

void CBitmapPickerCombo::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox frame;
  initStyleOption(&frame);
  frame.currentText.clear();
  frame.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, frame);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &frame, QStyle::SC_ComboBoxEditField, this);
  // The closed field shows the selection colours while it has the focus.
  DrawItem(painter, field, currentIndex(), hasFocus(), hasFocus());
}
