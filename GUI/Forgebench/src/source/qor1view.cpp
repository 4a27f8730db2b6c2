/*
 * Connects the text editor to the document's symbol index, the caret history and the main frame's
 * builder. Colouring a line also feeds the index, and go to definition later reads it. Two timers
 * run beside the user's input: one looks for outside changes to the file, the other colours the
 * text again after the index has grown. The buffer, index, watch and build commands belong to the
 * document; the view keeps only the history and the timers.
 */
#include "source/qor1view.h"

#include <QApplication>
#include <climits>

#include "app/dialogs.h"
#include "app/mainfrm.h"
#include "app/resource_ids.h"
#include "forgebench/qor1syntax.h"
#include "guitoolkit/newmenu.h"
#include "guitoolkit/prompter.h"
#include "guitoolkit/winapp.h"
#include "source/postbuilddlg.h"
#include "source/qor1doc.h"
#include "viewparts/winmessages.h"

CQor1View::CQor1View() {
  m_outsideTimer.setInterval(2000);
  connect(&m_outsideTimer, &QTimer::timeout, this, [this] { CheckOutsideChange(); });
  // Each start() begins the 100 ms again, so a burst of parsed lines that add names ends in one
  // recolouring.
  m_recolour.setSingleShot(true);
  m_recolour.setInterval(100);
  connect(&m_recolour, &QTimer::timeout, this, [this] { RecolourAll(); });
  connect(m_edit, &CCrystalTextEdit::mouseReleased, this, [this](Qt::MouseButton button) {
    if (button == Qt::LeftButton || button == Qt::RightButton) RecordCaret();
  });
  connect(m_edit, &CCrystalTextEdit::keyReleased, this, [this](int) { RecordCaret(); });
  connect(m_edit, &CCrystalTextEdit::contextMenuAsked, this, [this](QPoint pos) { OnContextMenu(pos); });

  OnCommand(ID_EDIT_GOTO, [this] { OnGoToLineCommand(); });
  OnCommand(ID_GOTO_DEFINITION, [this] { GoToDefinition(); });
  OnCommand(ID_NAV_BACK, [this] { GoBack(); });
  OnCommand(ID_NAV_FORWARD, [this] { GoForward(); });
  OnCommand(
      ID_BUILD_COMPILE, [this] { Compile(); },
      [this](CCmdUI& ui) {
        CMainFrame* frame = MainFrame();
        ui.Enable(frame && !frame->GetBuilder().IsRunning());
      });
  OnCommand(ID_POST_BUILD_EVENT, [this] { OnPostBuildEvent(); });
}

// The buffer belongs to the document, so the view lets go of it before its own parts are
// destroyed.
CQor1View::~CQor1View() { AttachToBuffer(nullptr); }

CQor1Doc* CQor1View::GetQor1Doc() const { return dynamic_cast<CQor1Doc*>(GetDocument()); }

CMainFrame* CQor1View::MainFrame() const {
  CWinApp* app = CWinApp::Get();
  return app ? qobject_cast<CMainFrame*>(app->GetMainWnd()) : nullptr;
}

void CQor1View::OnInitialUpdate() {
  CCrystalEditView::OnInitialUpdate();
  CQor1Doc* document = GetQor1Doc();
  if (!document) return;
  AttachToBuffer(&document->GetBuffer());
  SetFont(document->GetFont());
  // The status is recorded before the timer starts, so the first check has something to compare
  // with.
  document->RecordFileStatus();
  m_outsideTimer.start();
}

uint32_t CQor1View::ParseLine(uint32_t state, int line, TextBlockList* blocks) {
  CQor1Doc* document = GetQor1Doc();
  if (!document) return CCrystalEditView::ParseLine(state, line, blocks);
  CQor1Index& index = document->GetIndex();
  // The view borrows the characters of m_colouringText without copying them, so that string must
  // not change while the line is parsed.
  std::u16string_view text(reinterpret_cast<const char16_t*>(m_colouringText.utf16()),
                           m_colouringText.size());
  uint32_t next = qor1::ParseLine(state, m_colouringKey, text, blocks, index);
  // Lines coloured earlier may use a name that this line has just declared, so the whole text is
  // coloured again, later and not from inside the parse.
  if (index.TakeGrown()) m_recolour.start();
  return next;
}

void CQor1View::GoToLine(int line) {
  if (line < 0) return;
  CCrystalTextBuffer* buffer = GetBuffer();
  if (buffer && line < buffer->GetLineCount()) {
    SetCursorPos({0, line});
    m_edit->setFocus();
  }
  ScrollToLine(line - std::min(line, GetScreenLines() / 2));
}

bool CQor1View::GoToDefinition() {
  CQor1Doc* document = GetQor1Doc();
  QString name = GetSelectedText();
  if (!document || name.isEmpty()) return false;
  const SQor1Decl* record = document->GetIndex().FindDefinition(name.toStdString());
  if (!record) return false;
  // The index holds a line's key, not its number, so the key is turned into the line's present
  // position; a negative result means no such line is left.
  int line = document->GetBuffer().LineOfKey(record->line);
  if (line < 0) return false;
  SetSelection({record->column, line}, {record->column + record->length, line});
  m_history.Record({record->column, line}, true);
  EnsureVisible({record->column, line});
  return true;
}

void CQor1View::GoBack() {
  // Only the line of the recorded position is used, so the caret lands at column 0. GoToLine
  // itself records nothing in the history.
  if (auto pos = m_history.Back()) GoToLine(pos->line);
}

void CQor1View::GoForward() {
  if (auto pos = m_history.Forward()) GoToLine(pos->line);
}

void CQor1View::RecordCaret() {
  QPoint caret = GetCursorPos();
  m_history.Record({caret.x(), caret.y()}, IsSelection());
}

void CQor1View::CheckOutsideChange() {
  CQor1Doc* document = GetQor1Doc();
  if (!document || document->GetPathName().isEmpty()) return;
  COutsideChangeWatch& watch = document->GetWatch();
  if (!watch.Check(StatFile(document->GetPathName().toStdString()))) return;
  int answer = gui::prompter().MessageBox(
      this, QStringLiteral("The source file has been changed outside,do you want to reload it?"), QString(),
      MB_YESNO | MB_ICONQUESTION);
  if (answer == IDYES) {
    if (!document->Reload())
      gui::prompter().MessageBox(this, QStringLiteral("Failed to read %1.").arg(document->GetPathName()),
                                 QString(), MB_OK | MB_ICONERROR);
    update();
  } else {
    // A No is remembered in the watch; Compile takes the mark back.
    watch.SetDeclined(true);
  }
}

bool CQor1View::Compile() {
  CQor1Doc* document = GetQor1Doc();
  CMainFrame* frame = MainFrame();
  if (!document || !frame || frame->GetBuilder().IsRunning()) return false;
  // An untitled source is named first; the compiler reads the file.
  if (document->GetPathName().isEmpty() && !document->DoSave(QString())) return false;
  if (document->IsModified()) {
    if (!document->GetBuffer().SaveToFile(document->GetPathName(), CRLF_STYLE_AUTOMATIC, true)) {
      gui::prompter().MessageBox(this, QStringLiteral("Failed to save document."), QString(),
                                 MB_OK | MB_ICONERROR);
      return false;
    }
  }
  document->GetWatch().SetDeclined(false);
  // Taken after the save above, so the recorded status is that of the file the compiler will read.
  document->RecordFileStatus();
  // Posted before Start, so the clearing is queued ahead of the text the build sends to the same
  // frame.
  frame->PostMessage(WM_OUTPUT_CLEAR, 0, 0);
  return frame->GetBuilder().Start({document->GetPathName().toStdString(), document->GetPostBuildCommands(),
                                    frame->GetSafeHwnd(), WM_OUTPUT_APPEND_TEXT});
}

void CQor1View::OnGoToLineCommand() {
  CCrystalTextBuffer* buffer = GetBuffer();
  CGoToLineDlg dialog(buffer ? buffer->GetLineCount() : 0, this);
  if (dialog.DoModal() != IDOK) return;
  unsigned line = dialog.GetLine();
  // A number above INT_MAX, such as 3000000000, would turn negative as an int and GoToLine would
  // ignore it; capped, it scrolls towards the end.
  GoToLine(line > unsigned(INT_MAX) ? INT_MAX : int(line));
}

void CQor1View::OnPostBuildEvent() {
  CQor1Doc* document = GetQor1Doc();
  if (!document) return;
  CPostBuildEventDlg dialog(document->GetPostBuildCommands(), this);
  // The dialog works on a copy, so any answer but OK leaves the document's commands as they were.
  if (dialog.DoModal() == IDOK) document->GetPostBuildCommands() = dialog.GetCommands();
}

void CQor1View::OnContextMenu(QPoint globalPos) {
  CNewMenu menu;
  if (!menu.LoadMenu(IDR_FORGEBENCH_QOR1)) return;
  menu.LoadTrueColorToolBar(IDR_MAINFRAME, 16, IDB_TOOLBAR_NORMAL, IDB_TOOLBAR_HOT);
  CMainFrame* frame = MainFrame();
  menu.TrackPopupMenu(1, globalPos, frame ? frame->CommandRoute() : CommandRoute());
}
