/*
 * Starts the application and routes its file commands to two document templates, one for protocol
 * stacks and one for QOR.1 sources. The constructor binds the commands, and InitInstance then sets
 * up resources, settings, templates and the main window in that order. New documents come from
 * asking a template to open an empty path, while existing files go through OpenDocumentFile, which
 * picks the template by extension.
 */
#include "app/forgebenchapp.h"

#include <QApplication>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrinter>

#include "app/dialogs.h"
#include "app/mainfrm.h"
#include "app/resource_ids.h"
#include "app/resources.h"
#include "guitoolkit/doctemplate.h"
#include "guitoolkit/kit.h"
#include "guitoolkit/prompter.h"
#include "source/qor1doc.h"
#include "source/qor1frm.h"
#include "source/qor1view.h"
#include "stack/forgebenchdoc.h"
#include "stack/forgebenchview.h"
#include "viewparts/resourcelib.h"

// The handlers are bound before InitInstance has made the templates, which is why those that use a
// template test its pointer first.
CForgebenchApp::CForgebenchApp() {
  OnCommand(ID_FILE_NEW, [this] { OnNewDialog(); });
  OnCommand(ID_FILE_NEW_STK, [this] {
    if (m_stackTemplate) m_stackTemplate->OpenDocumentFile(QString());
  });
  OnCommand(ID_FILE_NEW_QOR1, [this] {
    if (m_sourceTemplate) m_sourceTemplate->OpenDocumentFile(QString());
  });
  OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
  OnCommand(ID_FILE_PRINT_SETUP, [] {
    QPrinter printer;
    QPageSetupDialog dialog(&printer, QApplication::activeWindow());
    dialog.exec();
  });
  OnCommand(ID_APP_ABOUT, [this] { OnAbout(); });
}

CForgebenchApp::~CForgebenchApp() = default;

bool CForgebenchApp::InitInstance() {
  HINSTANCE module = forgebench::ResourceModuleHandle();
  // The module has to be current before the templates and the frame are made, since both are given
  // resource ids from it.
  ResourceRegistry::instance().SetCurrent(module);
  guitoolkit::SetResourceLibInstance(module);
  SetExternalResourceHandle(module);

  SetRegistryKey(QStringLiteral("Halvorn"), QStringLiteral("Talvex"),
                 QStringLiteral("Local AppWizard-Generated Applications/Forgebench"));
  LoadStdProfileSettings(4);

  auto stack = CDocTemplate::Make<CForgebenchDoc, CChildFrame, CForgebenchView>(IDR_FORGEBENCH_STK);
  auto source = CDocTemplate::Make<CQor1Doc, CQor1Frm, CQor1View>(IDR_FORGEBENCH_QOR1);
  // The plain pointers are taken before the moves, which leave stack and source empty; the
  // application's template list then owns the objects.
  m_stackTemplate = stack.get();
  m_sourceTemplate = source.get();
  AddDocTemplate(std::move(stack));
  AddDocTemplate(std::move(source));

  auto frame = std::make_unique<CMainFrame>();
  // On failure the frame is still held by the local pointer, which destroys it on return, and no
  // main window is set.
  if (!frame->LoadFrame(IDR_MAINFRAME)) return false;
  frame->DragAcceptFiles();
  // Kept for the call to show, because frame is empty once it has been moved.
  CMainFrame* shown = frame.get();
  SetMainWnd(std::move(frame));
  // The command line opens nothing.
  shown->show();
  return true;
}

CDocument* CForgebenchApp::OpenDocumentFile(const QString& path) {
  // Only the last suffix counts, so "a.b.QOR" gives "qor". An empty path has no suffix and ends
  // with no template.
  QString extension = QFileInfo(path).suffix().toLower();
  CDocTemplate* chosen = extension == QLatin1String("qor")   ? m_sourceTemplate
                         : extension == QLatin1String("stk") ? m_stackTemplate
                                                             : nullptr;
  if (!chosen || path.isEmpty()) return nullptr;
  CDocument* open = nullptr;
  // A file that is already open gets its first frame activated in place of a second document; the
  // document is returned even if it has no frame.
  if (chosen->MatchDocType(path, open) == CDocTemplate::yesAlreadyOpen && open) {
    if (auto frames = open->GetFrames(); !frames.empty()) frames.front()->ActivateFrame();
    return open;
  }
  return chosen->OpenDocumentFile(path);
}

void CForgebenchApp::OnFileOpen() {
  QString path = gui::prompter().OpenFileName(
      GetMainWnd(), QStringLiteral("Open"), QString(),
      QStringLiteral("Qor Script File (*.qor);;Protocol Stack Files (*.stk);;All Files (*)"));
  // An empty path means the user cancelled. A file picked under "All Files" with another extension
  // opens nothing, and the null result is dropped.
  if (!path.isEmpty()) OpenDocumentFile(path);
}

void CForgebenchApp::OnNewDialog() {
  CNewStkQor1Dlg dialog(GetMainWnd());
  if (dialog.DoModal() != IDOK) return;
  // 0 and 1 are the list rows of the dialog.
  if (dialog.GetChoice() == 0 && m_stackTemplate) m_stackTemplate->OpenDocumentFile(QString());
  if (dialog.GetChoice() == 1 && m_sourceTemplate) m_sourceTemplate->OpenDocumentFile(QString());
}

void CForgebenchApp::OnAbout() {
  CAboutDlg dialog(GetMainWnd());
  dialog.DoModal();
}
