#pragma once

#include <QPushButton>

#include "guitoolkit/wnd.h"
#include "platform/export.h"

/// A button that shows a colour; a click lets the user choose another one in the colour dialog
/// (through the prompter). The click reaches the button's other listeners afterwards.
class TALVEX_EXPORT CColorBox : public QPushButton, public CWnd {
  Q_OBJECT

 public:
  explicit CColorBox(QWidget* parent = nullptr);
  ~CColorBox() override;

  /// Stores the colour and repaints.
  void SetColor(COLORREF colour);
  COLORREF GetColor() const { return m_colour; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnClicked();

  COLORREF m_colour = 0;
  bool m_openDialog = true;
  bool m_darkFrame = false;
};
