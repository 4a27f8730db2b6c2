/*
 * Shows build output in a docked window and leads from an output line back to its source. Text and
 * clear messages arrive at the main frame, which posts them on to the output edit, where the text
 * is appended at the end. A double click there parses the clicked line and climbs the parent
 * widgets to the main frame, which finds the open source document and moves its caret. The frame
 * also owns the builder and joins it before its windows are destroyed.
 */
#include "app/mainfrm.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>

#include "app/resource_ids.h"
#include "guitoolkit/controlid.h"
#include "guitoolkit/fonts.h"
#include "guitoolkit/newmenu.h"
#include "guitoolkit/qtresources.h"
#include "guitoolkit/qtwindowtarget.h"
#include "source/qor1doc.h"
#include "source/qor1view.h"
#include "viewparts/winmessages.h"

namespace {

constexpr int kEscape = Qt::Key_Escape;

}  // namespace

CAsnOutputEdit::CAsnOutputEdit() : CWnd(this) {
  setReadOnly(false);
  setAcceptRichText(false);
  setLineWrapMode(QTextEdit::NoWrap);
  setFont(gui::LogFont("Verdana", 16, 400));
  // The message carries a pointer to heap text. Registering the release function hands its freeing
  // to the message layer, so WindowProc must neither free the text nor keep the pointer.
  GetTarget().OwnLParam(WM_OUTPUT_APPEND_TEXT, gui::ReleaseText);
  OnCommand(ID_EDIT_COPY, [this] { copy(); });
  OnCommand(ID_CONSOLE_CLEAR_ALL, [this] { clear(); });
  OnCommand(ID_CONSOLE_COPY_ALL, [this] {
    selectAll();
    copy();
  });
}

LRESULT CAsnOutputEdit::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_OUTPUT_APPEND_TEXT) {
    if (lParam) {
      // A separate cursor inserts at the end of the document wherever the user's caret stands.
      QTextCursor cursor(document());
      cursor.movePosition(QTextCursor::End);
      // Not undoable: the output is no editing of the user's.
      document()->setUndoRedoEnabled(false);
      cursor.insertText(QString::fromUtf8(reinterpret_cast<const char*>(lParam)));
      document()->setUndoRedoEnabled(true);
      // The maximum is read after the insertion, so the view scrolls to the new last line.
      verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    return 0;  // the layer frees the text
  }
  if (msg == WM_OUTPUT_CLEAR) {
    clear();
    return 0;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

void CAsnOutputEdit::keyPressEvent(QKeyEvent* event) {
  // The event stays accepted when the handler just returns, so Escape does not travel on to the
  // parent widgets either.
  if (event->key() == kEscape) return;
  QTextEdit::keyPressEvent(event);
}

void CAsnOutputEdit::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == kEscape) return;
  QTextEdit::keyReleaseEvent(event);
}

void CAsnOutputEdit::contextMenuEvent(QContextMenuEvent* event) {
  CNewMenu menu;
  if (!menu.LoadMenu(IDR_CONSOLE_MENU)) return;
  menu.TrackPopupMenu(0, event->globalPos(), {this});
}

// A text block is a whole line up to its line break, whatever part of it is visible.
QString CAsnOutputEdit::CaretLine() const { return textCursor().block().text().left(1024); }

void CAsnOutputEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class handles the click first, so the caret is on the clicked line when CaretLine
  // reads it.
  QTextEdit::mouseDoubleClickEvent(event);
  auto jump = ParseOutputJump(CaretLine().toStdString());
  if (!jump) return;
  for (QWidget* up = parentWidget(); up; up = up->parentWidget())
    if (auto* frame = qobject_cast<CMainFrame*>(up)) {
      // The compiler counts lines from 1, the editor from 0.
      frame->GoToFileLine(std::max(0, jump->line - 1), QString::fromStdString(jump->file));
      return;
    }
}

// The edit is made only after the bar and its tab control exist; until then GetEdit returns null,
// and a failure returns false at once.
bool COutputWindow::Create(const QString& title, QMainWindow* frame, UINT id, bool visible) {
  if (!CGuiControlBar::Create(title, frame, id, visible)) return false;
  m_tabs = new CGuiWorkTab;
  if (!m_tabs->Create(this, IDC_OUTPUT_TAB)) return false;
  m_edit = new CAsnOutputEdit;
  gui::SetControlId(m_edit, IDC_OUTPUT_EDIT);
  m_tabs->Addtab(m_edit, QStringLiteral("Output"));
  m_tabs->SetCurtab(0);
  setWidget(m_tabs);
  return true;
}

// The frame receives the same heap text as the edit, so it needs the same release function.
CMainFrame::CMainFrame() { GetTarget().OwnLParam(WM_OUTPUT_APPEND_TEXT, gui::ReleaseText); }

// Joining in the destructor's body stops the build while the frame and its output window still
// exist.
CMainFrame::~CMainFrame() { m_builder.Join(); }

bool CMainFrame::LoadFrame(UINT resourceId) {
  if (!CMDIFrameWnd::LoadFrame(resourceId)) return false;
  // String 128 of the resource module, "Forgebench".
  setWindowTitle(gui::LoadString(128));
  LoadToolBar(IDR_MAINFRAME, IDB_TOOLBAR_NORMAL, IDB_TOOLBAR_HOT);
  LoadToolBar(IDR_STK_TOOLS);  // the stack editor's tools
  CreateStatusBar();
  // The panes are told apart by their control ids, as no member keeps a pointer to them.
  for (int id : {ID_EDIT_INDICATOR_POSITION, ID_EDIT_INDICATOR_READ}) {
    auto* pane = new QLabel;  // the editor fills it
    gui::SetControlId(pane, id);
    pane->setFixedWidth(100);
    statusBar()->addPermanentWidget(pane);
  }
  m_output = new COutputWindow;
  if (!m_output->Create(QStringLiteral("Output"), this, IDC_OUTPUT_BAR)) return false;
  m_output->EnableDocking(Qt::AllDockWidgetAreas);
  m_output->DockAt(Qt::BottomDockWidgetArea);
  GetMdiArea()->setViewMode(QMdiArea::TabbedView);
  GetMdiArea()->setTabsClosable(true);
  return true;
}

LRESULT CMainFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_OUTPUT_APPEND_TEXT:
      // The text is freed when this returns; the edit gets its own copy.
      if (lParam && m_output)
        gui::PostText(m_output->GetEdit()->GetSafeHwnd(), msg, 0, reinterpret_cast<const char*>(lParam));
      return 0;
    case WM_OUTPUT_CLEAR:
      // The clear is posted, as the text is, so that it does not overtake text that was sent
      // before it.
      if (m_output) m_output->GetEdit()->PostMessage(msg, 0, 0);
      return 0;
    case WM_RESELECT_MDI_TAB:
      if (CMDIChildWnd* active = MDIGetActive()) MDIActivate(active);
      return 0;
    default:
      return CMDIFrameWnd::WindowProc(msg, wParam, lParam);
  }
}

// The path must match exactly, case included. Children whose view or document is not a QOR.1 one
// fail the casts and are skipped, and the first match ends the search.
void CMainFrame::GoToFileLine(int line, const QString& file) {
  for (CMDIChildWnd* child : GetChildren()) {
    auto* view = dynamic_cast<CQor1View*>(child->GetActiveView());
    auto* document = view ? dynamic_cast<CQor1Doc*>(view->GetDocument()) : nullptr;
    if (!document || document->GetPathName() != file) continue;
    MDIActivate(child);
    view->GoToLine(line);
    return;
  }
}
