/*
 * Paints a push button whose face shows a chosen colour, with an optional caption over it, and can
 * open a colour dialog when clicked. A new colour goes through SetColor, which stores it and
 * requests a repaint; the painting then works from the stored colour and the button's current
 * state.
 */
#include "viewparts/colorbox.h"

#include <QPainter>
#include <QStyleOption>

#include "guitoolkit/colors.h"
#include "guitoolkit/prompter.h"

CColorBox::CColorBox(QWidget* parent) : QPushButton(parent), CWnd(this) {
  // Connected first, so that the colour is chosen before any other listener hears the click.
  connect(this, &QPushButton::clicked, this, &CColorBox::OnClicked);
}

CColorBox::~CColorBox() = default;

void CColorBox::SetColor(COLORREF colour) {
  m_colour = colour;
  update();
}

void CColorBox::OnClicked() {
  // With the dialog switched off a click changes nothing here and is left to the other listeners.
  if (!m_openDialog) return;
  COLORREF chosen = m_colour;
  if (gui::prompter().ChooseColor(this, chosen) && chosen != m_colour) SetColor(chosen);
}

void CColorBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor face = gui::SysColor(COLOR_BTNFACE);
  QRect area = rect();
  painter.fillRect(area, face);
  if (hasFocus()) {
    // Drawn on the face and on the text colour, so that the dotted frame shows on either.
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.backgroundColor = face;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    focus.backgroundColor = gui::SysColor(COLOR_BTNTEXT);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
  // The insets of 2, 1 and 2 pixels add up to 5 on each side, so a 40 by 20 button has a colour
  // field of 30 by 10.
  area.adjust(2, 2, -2, -2);
  painter.setPen(m_darkFrame ? gui::SysColor(COLOR_3DDKSHADOW) : face);
  // A one pixel pen draws a rectangle one pixel wider and higher than its size, hence the
  // shortened right and bottom.
  painter.drawRect(area.adjusted(0, 0, -1, -1));
  area.adjust(1, 1, -1, -1);
  QStyleOptionButton frame;
  frame.initFrom(this);
  frame.rect = area;
  frame.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
  style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &frame, &painter, this);
  area.adjust(2, 2, -2, -2);
  if (isEnabled()) {
    painter.fillRect(area, gui::fromColorRef(m_colour));
  } else {
    // Every other pixel of a disabled box in the face colour.
    QImage hatched(area.size(), QImage::Format_RGB32);
    const QRgb colour = gui::fromColorRef(m_colour).rgb(), faceRgb = face.rgb();
    for (int y = 0; y < hatched.height(); ++y)
      for (int x = 0; x < hatched.width(); ++x)
        hatched.setPixel(x, y, (x + area.left() + y + area.top()) % 2 == 0 ? faceRgb : colour);
    painter.drawImage(area.topLeft(), hatched);
  }
  if (text().isEmpty()) return;
  QRect caption = rect();
  // Growing the rectangle by 2 at the right and bottom moves the centred text by 1.
  if (isDown()) caption.adjust(0, 0, 2, 2);
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, caption.width());
  const int align = Qt::AlignCenter | Qt::TextSingleLine;
  if (!isEnabled()) {
    painter.setPen(gui::SysColor(COLOR_BTNHIGHLIGHT));
    // A highlight copy one pixel down and right, under the grey text, gives the engraved look of a
    // disabled caption.
    painter.drawText(caption.translated(1, 1), align, shown);
    painter.setPen(gui::SysColor(COLOR_GRAYTEXT));
  } else {
    painter.setPen(gui::SysColor(COLOR_BTNTEXT));
  }
  painter.drawText(caption, align, shown);
}
