#pragma once

#include <memory>
#include <vector>

#include "guitoolkit/cmdtarget.h"
#include "guitoolkit/wintypes.h"
#include "platform/export.h"

class QWidget;
class QtWindowTarget;

/// What a widget of the GUI is besides its Qt widget: a window handle of the window-message layer,
/// whose messages reach WindowProc on the GUI thread, and a command target. A class derives from its
/// Qt widget class first and from CWnd second (CWnd is given the widget).
class TALVEX_EXPORT CWnd : public CCmdTarget {
 public:
  explicit CWnd(QWidget* self);
  /// Closes the handle before the widget goes.
  ~CWnd() override;

  HWND GetSafeHwnd() const;
  QWidget* GetWidget() const { return m_self; }
  QtWindowTarget& GetTarget() const { return *m_target; }

  /// The CWnd of a widget, NULL when the widget is none.
  static CWnd* FromWidget(QWidget* widget);

  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
  bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
  /// Sends msg to every descendant window (see gui::SendMessageToDescendants).
  void SendMessageToDescendants(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;

  /// The targets a command reaching this window goes through, first to last (this window alone).
  virtual std::vector<CCmdTarget*> CommandRoute();

 protected:
  /// Every message of the handle, on the GUI thread; the result is the sender's. By default
  /// WM_COMMAND runs its command along CommandRoute and everything else gives 0.
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  QWidget* m_self;
  std::unique_ptr<QtWindowTarget> m_target;  // a child of m_self, deleted before it
};
