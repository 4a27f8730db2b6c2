/*
 * Connects a QWidget to Windows-style messages: a QtWindowTarget made for the widget hands
 * incoming messages to WindowProc, which runs WM_COMMAND along the window's command route.
 * Outgoing messages go through the target's handle.
 */
#include "guitoolkit/wnd.h"

#include <QWidget>

#include "guitoolkit/qtwindowtarget.h"

CWnd::CWnd(QWidget* self)
    : m_self(self),
      m_target(std::make_unique<QtWindowTarget>(
          self, [this](UINT msg, WPARAM wParam, LPARAM lParam) { return WindowProc(msg, wParam, lParam); })) {
}

CWnd::~CWnd() = default;

HWND CWnd::GetSafeHwnd() const { return m_target->hwnd(); }

// Gives null for a plain Qt widget that is not also a CWnd.
CWnd* CWnd::FromWidget(QWidget* widget) { return dynamic_cast<CWnd*>(widget); }

LRESULT CWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessage(GetSafeHwnd(), msg, wParam, lParam);
}

bool CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessage(GetSafeHwnd(), msg, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT msg, WPARAM wParam, LPARAM lParam) const {
  gui::SendMessageToDescendants(m_self, msg, wParam, lParam);
}

std::vector<CCmdTarget*> CWnd::CommandRoute() { return {this}; }

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM) {
  // The command id is the low word of wParam. The result is 0 whether or not a handler was found.
  if (msg == WM_COMMAND) commands::Execute(CommandRoute(), LOWORD(wParam));
  return 0;
}
