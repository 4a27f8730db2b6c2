/*
 * Paints a push button with soft transitions between its looks. Each paint composes background,
 * transition and content in an off-screen image and copies that to the widget. A timer started by
 * the first paint calls Tick, which polls the mouse, counts a fade down and moves the default
 * button's pulse on. Both sides share m_look, m_steps, m_pulse and m_snapshot; under the classic
 * style there is neither fade nor pulse.
 */
#include "viewparts/buttonve.h"

#include <qdrawutil.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QTimer>

namespace {

// A fade lasts its number of steps times this: 4 steps take about 200 ms.
constexpr int kTickMs = 50;

/// A rectangle of logical coordinates in the pixels of an image of device pixel ratio dpr.
QRectF DevicePixels(const QRect& rect, qreal dpr) {
  // QPainter::drawImage takes its source rectangle in image pixels, not logical ones. At ratio 1.5
  // the rectangle (4, 4, 92, 22) becomes (6, 6, 138, 33).
  return {rect.x() * dpr, rect.y() * dpr, rect.width() * dpr, rect.height() * dpr};
}

}  // namespace

CButtonVE::CButtonVE(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  setAttribute(Qt::WA_Hover);
  m_background = palette().color(QPalette::Button);
}

CButtonVE::~CButtonVE() = default;

bool CButtonVE::IsClassic() const { return style()->name().compare(u"windows", Qt::CaseInsensitive) == 0; }

// Asks for the cursor position directly instead of relying on enter and leave events. The button
// is not hot while another widget holds the mouse grab or covers it at that point, nor while it is
// disabled.
bool CButtonVE::HotTest() const {
  if (!isVisible()) {
    return false;
  }
  if (QWidget* grabber = QWidget::mouseGrabber(); grabber && grabber != this) {
    return false;
  }
  const QPoint cursor = QCursor::pos();
  if (!rect().contains(mapFromGlobal(cursor))) {
    return false;
  }
  const QWidget* under = QApplication::widgetAt(cursor);
  return under == this && under->isEnabled();
}

// The width is that of the widest line, the height one font height per line; an empty caption
// still counts as one line.
QSize CButtonVE::MeasureCaption(const QString& caption) const {
  const QFontMetrics metrics(font());
  int width = 0, height = 0;
  for (const QString& line : buttonve::StripMnemonics(caption).split(u'\n')) {
    width = std::max(width, metrics.horizontalAdvance(line));
    height += metrics.height();
  }
  return {width, height};
}

void CButtonVE::Tick() {
  // Tested before the classic style returns, so a change of hover repaints the button there too.
  const bool hot = HotTest();
  if (hot != m_hot) {
    m_hot = hot;
    update();
  }
  if (IsClassic()) {
    return;
  }
  // The pulse waits until a running fade has used up its steps.
  if (m_steps > 0) {
    --m_steps;
    update();
  } else if (m_look == buttonve::kDefault) {
    m_pulse = buttonve::NextPulse(m_pulse);
    if (m_pulse % 2 == 0) {
      update();
    }
  }
}

void CButtonVE::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    // The snapshot shows the old palette or style. With a null one DrawTransition skips the rest
    // of a running fade.
    m_snapshot = {};
    m_background = palette().color(QPalette::Button);
    update();
  }
  QPushButton::changeEvent(event);
}

void CButtonVE::paintEvent(QPaintEvent*) {
  if (!m_timer) {
    m_timer = new QTimer(this);  // owned by the button
    connect(m_timer, &QTimer::timeout, this, &CButtonVE::Tick);
    m_timer->start(kTickMs);
  }
  const qreal dpr = devicePixelRatioF();
  // Sized in device pixels but painted in logical ones: a 100 by 30 button at ratio 1.5 gets a
  // buffer of 150 by 45.
  QImage buffer((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  buffer.setDevicePixelRatio(dpr);
  buffer.fill(Qt::transparent);

  DrawState state;
  state.client = rect();
  state.enabled = isEnabled();
  state.focused = hasFocus();
  state.pushed = isDown();
  // A checked button looks pressed without being pushed; only pushed shifts the classic caption.
  state.looksPressed = state.pushed || (isCheckable() && isChecked());
  state.hot = m_hot;
  state.isDefault = isDefault();
  if (!state.enabled) {
    state.pushed = state.looksPressed = state.isDefault = state.hot = false;
  }
  state.classic = IsClassic();
  state.showMnemonics = style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this) != 0;
  state.format = Qt::AlignCenter | Qt::TextSingleLine;

  QPainter painter(&buffer);
  painter.setFont(font());
  if (!state.classic) {
    using namespace buttonve;
    // The first condition that holds decides: a default button under the mouse is drawn hot, and a
    // pressed one pressed wherever the mouse is.
    const int look = !state.enabled       ? kDisabled
                     : state.looksPressed ? kPressed
                     : state.hot          ? kHot
                     : state.isDefault    ? kDefault
                                          : kNormal;
    // The first themed paint has no earlier look, so it starts without a fade.
    const int previous = m_look == kNone ? look : m_look;
    if (previous != look) {
      // The previous look, as it was last shown, fades out over the new one.
      QImage old(buffer.size(), QImage::Format_ARGB32_Premultiplied);
      old.setDevicePixelRatio(dpr);
      old.fill(Qt::transparent);
      {
        QPainter oldPainter(&old);
        DrawState oldState = state;
        DrawThemedBackground(oldPainter, state.client, previous, &oldState.content);
        // m_look, m_steps and m_snapshot still describe the earlier transition here. A fade cut
        // off midway therefore goes into the new snapshot half mixed, and the next fade starts
        // from what was on screen. Setting them before this call would make the picture jump.
        DrawTransition(oldPainter, old, oldState);
      }
      m_snapshot = QPixmap::fromImage(old);
      m_steps = FadeSteps(previous, look);
      m_alphaPerStep = AlphaPerStep(m_steps);
    }
    // Must be set before DrawTransition, which decides by m_look whether to pulse.
    m_look = look;
    DrawThemedBackground(painter, state.client, look, &state.content);
    DrawTransition(painter, buffer, state);
    state.caption = state.content;
  } else {
    DrawClassicBackground(painter, state);
  }

  DrawContent(painter, state);
  if (state.focused && state.showMnemonics) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = state.classic ? state.client.adjusted(4, 4, -4, -4) : state.content;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
  // Painting on the buffer has to be finished before the buffer is drawn to the widget.
  painter.end();
  QPainter(this).drawImage(0, 0, buffer);
}

// Draws the bevel for the given look, whatever the mouse, press and focus state is at the moment:
// those flags are removed first and set again from look. This lets a hovered button still draw its
// normal look for a fade. content may be null; otherwise it receives the style's contents
// rectangle.
void CButtonVE::DrawThemedBackground(QPainter& painter, const QRect& client, int look, QRect* content) {
  QStyleOptionButton option;
  option.initFrom(this);
  option.rect = client;
  option.state &=
      ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_HasFocus | QStyle::State_On);
  option.state |= QStyle::State_Raised;
  switch (look) {
    case buttonve::kDisabled:
      option.state &= ~QStyle::State_Enabled;
      option.palette.setCurrentColorGroup(QPalette::Disabled);
      break;
    case buttonve::kPressed:
      option.state = (option.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
      break;
    case buttonve::kHot:
      option.state |= QStyle::State_MouseOver;
      break;
    case buttonve::kDefault:
      option.features |= QStyleOptionButton::DefaultButton;
      break;
    default:
      break;
  }
  style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
  if (content) {
    *content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  }
}

// Lays either the fading snapshot or the default button's pulse over a background already drawn.
// buffer must be the image painter draws on, because the pulse copies its pixels from there.
void CButtonVE::DrawTransition(QPainter& painter, QImage& buffer, const DrawState& state) {
  if (state.classic) {
    return;
  }
  if (m_steps > 0 && !m_snapshot.isNull()) {
    painter.save();
    painter.setOpacity(buttonve::FadeAlpha(m_steps, m_alphaPerStep) / 255.0);
    painter.drawPixmap(0, 0, m_snapshot);
    painter.restore();
    // Makes the pulse start from its beginning once the fade is over.
    m_pulse = 0;
    return;
  }
  if (m_look != buttonve::kDefault) {
    return;
  }
  const int alpha = buttonve::PulseAlpha(m_pulse);
  if (alpha <= 0) {
    return;
  }
  const qreal dpr = buffer.devicePixelRatio();
  QImage copy = buffer.copy();
  painter.save();
  // The current look, slightly enlarged, then the hot look's face on top.
  painter.setOpacity(alpha / 2 / 255.0);
  painter.drawImage(QRectF(state.content), copy, DevicePixels(state.content.adjusted(-1, -1, 1, 1), dpr));
  {
    // The inner block ends this painter before copy is drawn from. copy keeps the buffer's pixel
    // ratio, so client still fits.
    QPainter copyPainter(&copy);
    DrawThemedBackground(copyPainter, state.client, buttonve::kHot, nullptr);
  }
  const QRect inner = state.content.adjusted(1, 1, -1, -1);
  painter.setOpacity(alpha / 255.0);
  painter.drawImage(QRectF(inner), copy, DevicePixels(inner, dpr));
  painter.restore();
}

// Fills in content and caption as well, which the themed path gets from the style. For an 80 by 24
// button, content is (4, 4, 72, 16) and caption (4, 3, 72, 17); while pushed, caption is (5, 4,
// 72, 17).
void CButtonVE::DrawClassicBackground(QPainter& painter, DrawState& state) {
  const QWidget* parent = parentWidget();
  const QBrush brush = parent ? parent->palette().brush(QPalette::Window) : QBrush(m_background);
  painter.fillRect(state.client, brush);
  QRect frame = state.client;
  if (state.focused && !state.pushed) {
    painter.setPen(palette().color(QPalette::ButtonText));
    // A one-pixel pen draws a rectangle one pixel wider and higher than given, hence the -1. The
    // bevel then moves inside this frame.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    frame.adjust(1, 1, -1, -1);
  }
  const QBrush face(m_background);
  qDrawWinButton(&painter, frame, palette(), state.looksPressed, &face);
  state.content = state.client.adjusted(4, 4, -4, -4);
  state.caption = state.content;
  if (state.pushed) {
    state.caption.translate(1, 1);
  }
  state.caption.setTop(state.caption.top() - 1);
}

void CButtonVE::DrawContent(QPainter& painter, DrawState& state) {
  DrawCaption(painter, state, state.caption, text());
}

void CButtonVE::DrawCaption(QPainter& painter, const DrawState& state, const QRect& rect,
                            const QString& caption) {
  QString shown = caption;
  int flags = state.format | (state.showMnemonics ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
  if (flags & Qt::TextSingleLine) {
    shown.replace(u'\n', u' ');
  }
  painter.save();
  if (!state.classic) {
    QPalette colours = palette();
    // Inactive windows use the active colours too, so the caption does not change when the window
    // loses activation.
    colours.setCurrentColorGroup(state.enabled ? QPalette::Active : QPalette::Disabled);
    style()->drawItemText(&painter, rect, flags, colours, state.enabled, shown, QPalette::ButtonText);
  } else if (state.enabled) {
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect, flags, shown);
  } else {
    painter.setPen(palette().color(QPalette::Light));
    // The light copy goes first, one pixel right and down; the dark text over it gives the
    // engraved look.
    painter.drawText(rect.translated(1, 1), flags, shown);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawText(rect, flags, shown);
  }
  painter.restore();
}
