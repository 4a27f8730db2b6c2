#pragma once

#include <QPointer>

#include "guitoolkit/frame.h"
#include "guitoolkit/view.h"
#include "platform/export.h"
#include "viewparts/stkeditor.h"

/// The view of a stack document: it shows the document's stack editor, filling the view.
class TALVEX_EXPORT CForgebenchView : public CView {
  Q_OBJECT

 public:
  CForgebenchView();
  /// Hands the editor back to its document.
  ~CForgebenchView() override;

  void OnInitialUpdate() override;
  CStkEditor* GetStkEditor() const { return m_editor; }

 private:
  QPointer<CStkEditor> m_editor;  // the document's; gone when the document goes first
};

/// The frame of a stack view; closes on WM_CLOSE_TAB.
class TALVEX_EXPORT CChildFrame : public CMDIChildWnd {
  Q_OBJECT

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};
