/*
 * Draws a flat button as a text link and acts on a click. A click on a link with a web URL goes to
 * the opener, or to the desktop if none is set; when nothing was opened, the parent window gets a
 * message with the control's id. Mouse and key handlers keep the hover and Enter states, which the
 * painting and the click depend on.
 */
#include "viewparts/urllinkbutton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QStyleOption>
#include <QUrl>

#include "guitoolkit/colors.h"
#include "guitoolkit/controlid.h"
#include "guitoolkit/fonts.h"
#include "guitoolkit/qtwindowtarget.h"
#include "viewparts/winmessages.h"

namespace {

// A local static is built on first use, so an opener can be set even during static initialisation.
// An empty one means the desktop is used.
CURLLinkButton::Opener& CurrentOpener() {
  static CURLLinkButton::Opener opener;
  return opener;
}

// xdg-open gets the URL as its one argument; no shell sees it.
bool OpenWithDesktop(const QString& url) { return QProcess::startDetached("xdg-open", {url}); }

// Only a well-formed http or https URL with a host goes to the desktop.
bool IsWebUrl(const QString& text) {
  // Strict parsing rejects malformed text instead of repairing it. The scheme test keeps file and
  // mail links from the desktop, and the host test drops a bare scheme.
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

}  // namespace

void CDCTranspacyHelper::Draw(QPainter& painter, const QSize& size) const {
  // Copies the part of the source at (x, y) that lies behind the button; without a source nothing
  // is drawn.
  if (source) painter.drawPixmap(QPoint(0, 0), *source, QRect(QPoint(x, y), size));
}

// Returns the former opener, so that a caller can put it back afterwards.
CURLLinkButton::Opener CURLLinkButton::SetOpener(Opener opener) {
  return std::exchange(CurrentOpener(), std::move(opener));
}

CURLLinkButton::CURLLinkButton(QWidget* parent)
    : QPushButton(parent),
      CWnd(this),
      m_regular(gui::GetSysColor(COLOR_HIGHLIGHT)),
      m_hover(gui::GetSysColor(COLOR_HOTLIGHT)),
      m_disabled(gui::GetSysColor(COLOR_GRAYTEXT)) {
  // Keeps Enter elsewhere in a dialog from triggering the link.
  setAutoDefault(false);
  setDefault(false);
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QPushButton::clicked, this, &CURLLinkButton::OnClicked);
}

CURLLinkButton::~CURLLinkButton() = default;

void CURLLinkButton::SetURL(const char* url) { m_url = QString::fromUtf8(url ? url : ""); }

void CURLLinkButton::SetURLPrefix(const char* prefix) { m_prefix = QString::fromUtf8(prefix ? prefix : ""); }

void CURLLinkButton::SetDisplayText(const char* text) {
  setText(QString::fromUtf8(text ? text : ""));
  SizeToContent();
  update();
}

void CURLLinkButton::SizeToContent() {
  // The attribute tells whether a font was set explicitly. The fallback goes through setFont,
  // which sets it too, so later calls keep the font and just measure again.
  if (!testAttribute(Qt::WA_SetFont)) {
    QFont arial = gui::LogFont("Arial", 20);
    arial.setStyleStrategy(QFont::PreferAntialias);
    setFont(arial);
  }
  const QFontMetrics metrics(font());
  resize(metrics.horizontalAdvance(text()), metrics.height());
}

void CURLLinkButton::SetToolTipText(const QString& text) {
  // An empty text shows the link's target as it is now; a URL or prefix set later does not change
  // the tip.
  setToolTip(text.isEmpty() ? m_prefix + (m_url.isEmpty() ? this->text() : m_url) : text);
}

void CURLLinkButton::SetToolTipTextColor(COLORREF colour) {
  m_tipText = colour;
  ApplyToolTipColours();
}

void CURLLinkButton::SetToolTipBkColor(COLORREF colour) {
  m_tipBack = colour;
  ApplyToolTipColours();
}

void CURLLinkButton::SetToolTipColor(COLORREF text, COLORREF background) {
  m_tipText = text;
  m_tipBack = background;
  ApplyToolTipColours();
}

// The sheet is rebuilt from both colours, since a new one replaces the old as a whole.
// COLORREF(-1) leaves a colour at its default, and the QToolTip selector keeps the colours off the
// button itself.
void CURLLinkButton::ApplyToolTipColours() {
  QString sheet;
  if (m_tipText != COLORREF(-1)) sheet += "color: " + gui::fromColorRef(m_tipText).name() + ";";
  if (m_tipBack != COLORREF(-1)) sheet += "background-color: " + gui::fromColorRef(m_tipBack).name() + ";";
  setStyleSheet(sheet.isEmpty() ? QString() : "QToolTip {" + sheet + "}");
}

// Requests no repaint, so the new colours appear when the button is next painted.
void CURLLinkButton::SetLinkColor(COLORREF regular, COLORREF hover, COLORREF visited) {
  m_regular = regular;
  m_hover = hover;
  m_visited = visited;
}

QString CURLLinkButton::Target() const { return m_prefix + (m_url.isEmpty() ? text() : m_url); }

void CURLLinkButton::OnClicked() {
  if (!isEnabled()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Only a link with an http or https URL is opened; anything else is the parent's to act on.
  const QString target = Target();
  bool opened = false;
  // The caption can stand in for the URL in Target, but a link without its own URL is not opened,
  // even if the caption reads like one; the click goes to the parent. A failed start is reported
  // there as well.
  if (!m_url.isEmpty() && IsWebUrl(target))
    opened = CurrentOpener() ? CurrentOpener()(target) : OpenWithDesktop(target);
  QApplication::restoreOverrideCursor();
  if (!opened && parentWidget())
    ::SendMessage(gui::HandleOf(parentWidget()), WM_URL_LINK_CLICKED, WPARAM(gui::ControlId(this)), 0);
  // After a click the link looks as if not hovered until the pointer enters again.
  m_hovered = false;
  update();
}

void CURLLinkButton::enterEvent(QEnterEvent* event) {
  m_hovered = true;
  update();
  QPushButton::enterEvent(event);
}

void CURLLinkButton::leaveEvent(QEvent* event) {
  m_hovered = false;
  update();
  QPushButton::leaveEvent(event);
}

void CURLLinkButton::focusOutEvent(QFocusEvent* event) {
  update();
  QPushButton::focusOutEvent(event);
}

// Space and Enter are kept from the base class, which would otherwise handle Space as a press.
// Space does nothing here and also cancels a pending Enter.
void CURLLinkButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
    m_keyDown = key != Qt::Key_Space;  // only an Enter down lets the Enter up click
    return;
  }
  m_keyDown = false;
  QPushButton::keyPressEvent(event);
}

void CURLLinkButton::keyReleaseEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Space) return;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // An Enter pressed in another window and released here does not click, because the flag was
    // never set; the exchange also clears it, so one press is used once.
    if (std::exchange(m_keyDown, false)) click();
    return;
  }
  m_keyDown = false;
  QPushButton::keyReleaseEvent(event);
}

// The base class is not called, so no button frame appears, and the background copy comes first
// because the text is drawn over it.
void CURLLinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  m_transparency.Draw(painter, size());
  QFont face = font();
  face.setUnderline(m_hovered);
  painter.setFont(face);
  // Disabled wins over hovered, though the underline follows the hover state alone.
  const COLORREF colour = !isEnabled() ? m_disabled : m_hovered ? m_hover : m_regular;
  painter.setPen(gui::fromColorRef(colour));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}
