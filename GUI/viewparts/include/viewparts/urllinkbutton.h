#pragma once

#include <QPushButton>
#include <functional>

#include "guitoolkit/wnd.h"
#include "platform/export.h"

class QPixmap;

/// Draws what lies under a button on a transparent parent: the owner gives the parent's picture
/// (source) and where the button sits in it (x, y); drawing copies the button's area from there.
class TALVEX_EXPORT CDCTranspacyHelper {
 public:
  const QPixmap* source = nullptr;
  int x = 0, y = 0;

  /// Copies the area of size from (x, y) of the source to (0, 0) of painter; nothing without source.
  void Draw(QPainter& painter, const QSize& size) const;
};

/// A hyperlink button: its text in the link colours on the parent's background, underlined while
/// the mouse is over it. A click opens prefix + URL in the desktop's browser when that is an http
/// or https URL; a link without URL, any other text and a failed open instead send
/// WM_URL_LINK_CLICKED (wParam the button's id) to the parent, which then acts itself.
class TALVEX_EXPORT CURLLinkButton : public QPushButton, public CWnd {
  Q_OBJECT

 public:
  /// Hands a URL to the desktop; false when that failed.
  using Opener = std::function<bool(const QString& url)>;
  /// Replaces the process's opener (empty: xdg-open) and returns the previous one.
  static Opener SetOpener(Opener opener);

  explicit CURLLinkButton(QWidget* parent = nullptr);
  ~CURLLinkButton() override;

  void SetURL(const char* url);
  void SetURLPrefix(const char* prefix);
  void SetDisplayText(const char* text);
  /// Gives the button "Arial" 20 when it has no font of its own, and its text's size.
  void SizeToContent();

  /// Empty: the prefix followed by the URL (the text when there is no URL).
  void SetToolTipText(const QString& text = {});
  void SetToolTipTextColor(COLORREF colour);
  void SetToolTipBkColor(COLORREF colour);
  void SetToolTipColor(COLORREF text, COLORREF background);
  void SetRegularColor(COLORREF colour) { m_regular = colour; }
  void SetHoverColor(COLORREF colour) { m_hover = colour; }
  void SetVisitedColor(COLORREF colour) { m_visited = colour; }
  void SetLinkColor(COLORREF regular, COLORREF hover, COLORREF visited);
  CDCTranspacyHelper& GetTranspacyHelper() { return m_transparency; }

  bool IsHovered() const { return m_hovered; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void OnClicked();
  void ApplyToolTipColours();
  QString Target() const;

  QString m_url, m_prefix;
  bool m_hovered = false;
  bool m_keyDown = false;
  COLORREF m_regular, m_hover, m_disabled, m_visited = 0x800080;
  COLORREF m_tipText = COLORREF(-1), m_tipBack = COLORREF(-1);
  CDCTranspacyHelper m_transparency;
};
