/*
 * Ties a document's path, title and modified flag to its views and runs its save and close
 * commands. Views and document point at each other, and AddView, RemoveView and the destructor
 * keep both sides in step. Frames are not stored but found through the views. Saving goes through
 * DoSave, and closing ends with the template deleting the document.
 */
#include "guitoolkit/document.h"

#include <QApplication>
#include <QFileInfo>
#include <algorithm>

#include "guitoolkit/doctemplate.h"
#include "guitoolkit/frame.h"
#include "guitoolkit/prompter.h"
#include "guitoolkit/view.h"
#include "guitoolkit/winapp.h"

CDocument::CDocument() {
  // SaveModified gives false when the user cancels or the save fails, and the document then stays
  // open.
  OnCommand(ID_FILE_CLOSE, [this] {
    if (SaveModified()) OnCloseDocument();
  });
  OnCommand(ID_FILE_SAVE, [this] { DoFileSave(); });
  // The empty path makes DoSave ask for a file name.
  OnCommand(ID_FILE_SAVE_AS, [this] { DoSave(QString()); });
}

CDocument::~CDocument() {
  // Views may outlive the document, so their pointers to it are cleared.
  for (CView* view : m_viewList) view->m_pDocument = nullptr;
}

void CDocument::SetPathName(const QString& path, bool addToMRU) {
  m_strPathName = gui::NormalPath(path);
  SetTitle(QFileInfo(m_strPathName).fileName());
  CWinApp* app = CWinApp::Get();
  if (addToMRU && app) app->AddToRecentFileList(m_strPathName);
}

void CDocument::SetTitle(const QString& title) {
  m_strTitle = title;
  // Frames show the title, so each one is told about the change.
  for (CMDIChildWnd* frame : GetFrames()) frame->OnUpdateFrameTitle();
}

void CDocument::AddView(CView* view) {
  if (view->m_pDocument == this) return;
  // A view belongs to one document at a time, so it leaves the old one first.
  if (view->m_pDocument) view->m_pDocument->RemoveView(view);
  m_viewList.push_back(view);
  view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_viewList.begin(), m_viewList.end(), view);
  if (it == m_viewList.end()) return;
  m_viewList.erase(it);
  view->m_pDocument = nullptr;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint) {
  // Walks a copy, because OnUpdate may add or remove views and so change m_viewList.
  auto views = m_viewList;
  for (CView* view : views)
    if (view != sender) view->OnUpdate(sender, hint);
}

// Lists each frame once, even when it holds several views of this document, and leaves out views
// that have no frame.
std::vector<CMDIChildWnd*> CDocument::GetFrames() const {
  std::vector<CMDIChildWnd*> frames;
  for (CView* view : m_viewList)
    if (CMDIChildWnd* frame = view->GetParentFrame();
        frame && std::find(frames.begin(), frames.end(), frame) == frames.end())
      frames.push_back(frame);
  return frames;
}

bool CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  SetModifiedFlag(false);
  return true;
}

bool CDocument::OnOpenDocument(const QString& path) {
  // Tested before DeleteContents, so an unreadable file leaves the present contents alone. The
  // base class reads nothing from the file.
  if (!QFileInfo(path).isReadable()) return false;
  DeleteContents();
  SetModifiedFlag(false);
  return true;
}

bool CDocument::OnSaveDocument(const QString&) {
  SetModifiedFlag(false);
  return true;
}

void CDocument::DeleteContents() {}

void CDocument::OnCloseDocument() {
  // Has to come before the views are detached, because GetFrames finds the frames through them.
  for (CMDIChildWnd* frame : GetFrames()) frame->DestroyFrame();
  // RemoveView erases from m_viewList, so the loop needs its own copy.
  for (CView* view : std::vector<CView*>(m_viewList)) RemoveView(view);
  DeleteContents();
  // Last: the template deletes this document.
  if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

bool CDocument::SaveModified() {
  if (!IsModified()) return true;
  QString name = m_strTitle.isEmpty() ? QStringLiteral("Untitled") : m_strTitle;
  int answer = gui::prompter().MessageBox(QApplication::activeWindow(),
                                          QStringLiteral("Save changes to %1?").arg(name), QString(),
                                          MB_YESNOCANCEL | MB_ICONWARNING);
  if (answer == IDCANCEL) return false;
  // The answer then depends on the save itself: a cancelled file dialog or a failed write also
  // gives false. Answering No gives true, and the changes are not saved.
  if (answer == IDYES) return DoFileSave();
  return true;
}

bool CDocument::CanCloseFrame(CMDIChildWnd* frame) {
  auto frames = GetFrames();
  // The question is asked just for the last frame: with two frames open, one closes at once, as
  // the document stays visible in the other.
  bool last = frames.empty() || (frames.size() == 1 && frames[0] == frame);
  return !last || SaveModified();
}

bool CDocument::DoFileSave() { return DoSave(m_strPathName); }

bool CDocument::DoSave(const QString& path, bool replace) {
  QString target = path;
  if (target.isEmpty()) {
    QString filter, extension;
    if (m_pDocTemplate) {
      m_pDocTemplate->GetDocString(filter, CDocTemplate::filterName);
      m_pDocTemplate->GetDocString(extension, CDocTemplate::filterExt);
    }
    // The suggested name is the title plus the template's extension, such as "Sheet1" and ".txt"
    // giving "Sheet1.txt".
    target = gui::prompter().SaveFileName(QApplication::activeWindow(), QStringLiteral("Save As"),
                                          m_strTitle + extension, filter);
    if (target.isEmpty()) return false;
  }
  if (!OnSaveDocument(target)) {
    gui::prompter().MessageBox(QApplication::activeWindow(), QStringLiteral("Failed to save document."),
                               QString(), MB_OK | MB_ICONERROR);
    return false;
  }
  // With replace false the file is written, but the document keeps its old path and title, as when
  // saving a copy.
  if (replace) SetPathName(target);
  return true;
}
