/*
 * Opens a popup menu below the button on a left press or on the release of Space, Return or Enter,
 * and draws a drop arrow beside the caption. Drop runs the whole cycle: press the button down,
 * track the menu, let the button up. m_dropping keeps input that arrives meanwhile from starting a
 * second menu, and m_lastClickClosed swallows the press that closed the first.
 */
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "guitoolkit/newmenu.h"
#include "guitoolkit/prompter.h"
#include "guitoolkit/wnd.h"
#include "viewparts/buttonve.h"

namespace {

constexpr int kArrowWidth = 8;
constexpr int kArrowGap = 8;
constexpr int kArrowHeight = 4;

bool IsDropKey(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

CButtonVE_Menu::CButtonVE_Menu(const QString& caption, QWidget* parent) : CButtonVE(caption, parent) {}

void CButtonVE_Menu::Drop() {
  if (m_lastClickClosed) {
    // The press that closed the open menu reached the button too: it must not reopen it.
    m_lastClickClosed = false;
    return;
  }
  m_dropping = true;
  setFocus(Qt::MouseFocusReason);
  setDown(true);
  // Paints at once, so that the button looks pressed before the menu is tracked.
  repaint();
  const QPoint corner = mapToGlobal(QPoint(0, height()));
  CNewMenu menu;
  CWnd* owner = CWnd::FromWidget(parentWidget());
  const std::vector<CCmdTarget*> route = owner ? owner->CommandRoute() : std::vector<CCmdTarget*>{};
  if (m_menuId >= 0 && menu.LoadMenu(static_cast<UINT>(m_menuId)) && menu.GetSubMenu(0)) {
    menu.LoadTrueColorToolBar(128, 16, 164, 165);
    menu.TrackPopupMenu(0, corner, route);
  } else {
    QMenu empty;
    gui::prompter().TrackPopupMenu(&empty, corner);
  }
  // The left button is still down over this widget, so the menu was closed by a press here. The
  // flag makes the next Drop return at once; a left release clears it.
  if ((QGuiApplication::mouseButtons() & Qt::LeftButton) && rect().contains(mapFromGlobal(QCursor::pos()))) {
    m_lastClickClosed = true;
  }
  setDown(false);
  m_dropping = false;
  update();
}

// Left presses do not reach the base class, so they emit no clicked signal.
void CButtonVE_Menu::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    CButtonVE::mousePressEvent(event);
    return;
  }
  if (!m_dropping) {
    Drop();
  }
  event->accept();
}

void CButtonVE_Menu::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_lastClickClosed = false;
    event->accept();
    return;
  }
  CButtonVE::mouseReleaseEvent(event);
}

void CButtonVE_Menu::keyPressEvent(QKeyEvent* event) {
  if (IsDropKey(event->key())) {
    event->accept();  // the menu drops on the release
    return;
  }
  CButtonVE::keyPressEvent(event);
}

void CButtonVE_Menu::keyReleaseEvent(QKeyEvent* event) {
  // Auto-repeat releases are passed over, so a held key opens the menu only once, when it is let
  // go.
  if (IsDropKey(event->key()) && !event->isAutoRepeat()) {
    event->accept();
    if (!m_dropping) {
      Drop();
    }
    return;
  }
  CButtonVE::keyReleaseEvent(event);
}

void CButtonVE_Menu::DrawContent(QPainter& painter, DrawState& state) {
  // The arrow moves with the caption while the button is pushed.
  const int right = state.content.right() + 1 - kArrowGap + (state.caption.left() - state.content.left());
  const int centre = state.caption.center().y();
  const QRect box(right - kArrowWidth, centre - kArrowHeight / 2, kArrowWidth, kArrowHeight);
  QRect caption = state.caption;
  caption.setRight(box.left() - 1 - ((state.format & Qt::AlignRight) ? kArrowGap : 0));
  DrawCaption(painter, state, caption, text());
  DrawDropArrow(painter, state, box);
}

void CButtonVE_Menu::DrawDropArrow(QPainter& painter, const DrawState& state, const QRect& box) {
  const auto fill = [&](QPoint offset, const QColor& colour) {
    // Each row is two pixels shorter than the one above: widths 8, 6, 4 and 2 form a triangle
    // pointing down.
    for (int row = 0; row < box.height(); ++row) {
      painter.fillRect(QRect(box.left() + row, box.top() + row, box.width() - 2 * row, 1).translated(offset),
                       colour);
    }
  };
  if (state.enabled) {
    fill({}, palette().color(QPalette::ButtonText));
  } else {
    fill({1, 1}, palette().color(QPalette::Light));
    fill({}, palette().color(QPalette::Dark));
  }
}
