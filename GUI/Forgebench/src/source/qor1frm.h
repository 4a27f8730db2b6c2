#pragma once

#include "guitoolkit/frame.h"
#include "platform/export.h"

/// The frame of a source view. Closing it asks the main frame to select its current tab again;
/// it answers the tab messages (may close: 0; close: closes).
class TALVEX_EXPORT CQor1Frm : public CMDIChildWnd {
  Q_OBJECT

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool OnClose() override;
};
