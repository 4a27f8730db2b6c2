#include "stack/forgebenchview.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>

#include "app/resource_ids.h"
#include "stack/forgebenchdoc.h"
#include "viewparts/stkeditor.h"
#include "viewparts/winmessages.h"

CForgebenchView::CForgebenchView() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The select tool leaves drawing; the editor draws no new boxes or links by hand (its model
  // makes them), so those two tools stay disabled.
  OnCommand(ID_STK_SELECT, [this] {
    if (m_editor) m_editor->UnselectAll();
  });
  OnUpdateCommand(ID_STK_ADD_PROTOCOL_TOOL, [](CCmdUI& ui) { ui.Enable(false); });
  OnUpdateCommand(ID_STK_ADD_LINK_TOOL, [](CCmdUI& ui) { ui.Enable(false); });
  // The diagram as it is shown, on a printer.
  auto printOn = [this](QPrinter& printer) {
    if (m_editor) static_cast<QWidget*>(m_editor)->render(&printer);
  };
  auto print = [this, printOn] {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) printOn(printer);
  };
  OnCommand(ID_FILE_PRINT, print);
  OnCommand(ID_FILE_PRINT_DIRECT, [printOn] {
    QPrinter printer;
    printOn(printer);
  });
  OnCommand(ID_FILE_PRINT_PREVIEW, print);
}

CForgebenchView::~CForgebenchView() {
  if (m_editor) {
    m_editor->hide();
    m_editor->setParent(nullptr);  // the document owns it
  }
}

void CForgebenchView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  auto* document = dynamic_cast<CForgebenchDoc*>(GetDocument());
  if (!document) return;
  m_editor = document->GetStkEditor();
  if (m_editor->parentWidget() != this) {
    m_editor->setParent(this);
    layout()->addWidget(m_editor);
    m_editor->SetBackgroundColor(0xC8FFFF);
    m_editor->SetModified(false);
    m_editor->SetVirtualSize(QSizeF(size()));
    m_editor->SetScrollWheelMode(1);
    m_editor->SetMultidraw(true);
    m_editor->show();
  }
}

LRESULT CChildFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE_TAB) {
    close();
    return 0;
  }
  return CMDIChildWnd::WindowProc(msg, wParam, lParam);
}
