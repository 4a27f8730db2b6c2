#include "source/qor1frm.h"

#include "viewparts/winmessages.h"

LRESULT CQor1Frm::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_QUERY_CLOSE_TAB) return 0;
  if (msg == WM_CLOSE_TAB) {
    close();  // OnClose asks the main frame to select its tab again
    return 0;
  }
  return CMDIChildWnd::WindowProc(msg, wParam, lParam);
}

bool CQor1Frm::OnClose() {
  if (!CMDIChildWnd::OnClose()) return false;
  if (CMDIFrameWnd* main = GetMDIFrame()) main->PostMessage(WM_RESELECT_MDI_TAB, 0, 0);
  return true;
}
