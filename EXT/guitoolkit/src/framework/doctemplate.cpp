/*
 * Opens documents of one type and owns them. OpenDocumentFile makes the document, frame and view,
 * joins them, and then has the document start empty or load the path. A document stays in
 * m_documents until RemoveDocument, which destroys it, so raw pointers handed out are valid just
 * that long.
 */
#include "guitoolkit/doctemplate.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "guitoolkit/document.h"
#include "guitoolkit/frame.h"
#include "guitoolkit/qtresources.h"
#include "guitoolkit/view.h"
#include "guitoolkit/winapp.h"

CDocTemplate::CDocTemplate(UINT resourceId, DocumentFactory makeDocument, FrameFactory makeFrame,
                           ViewFactory makeView)
    : m_resourceId(resourceId),
      m_makeDocument(std::move(makeDocument)),
      m_makeFrame(std::move(makeFrame)),
      m_makeView(std::move(makeView)) {}

CDocTemplate::~CDocTemplate() = default;

bool CDocTemplate::GetDocString(QString& out, DocStringIndex index) const {
  // The resource string holds fields separated by newlines, picked by position: index 1 of "A\nB"
  // is "B". A field that is absent comes out empty and gives false.
  out = gui::LoadString(m_resourceId).section(QLatin1Char('\n'), int(index), int(index));
  return !out.isEmpty();
}

CDocTemplate::Confidence CDocTemplate::MatchDocType(const QString& path, CDocument*& match) const {
  match = nullptr;
  // Documents that have no path yet are passed over, since SameFile takes two empty paths as
  // equal.
  for (const auto& document : m_documents)
    if (!document->GetPathName().isEmpty() && gui::SameFile(document->GetPathName(), path)) {
      match = document.get();
      return yesAlreadyOpen;
    }
  QString extension;
  // The case is ignored, so the extension ".txt" also matches "NOTES.TXT". Any other path still
  // gets the weaker maybeAttemptForeign.
  if (GetDocString(extension, filterExt) && path.endsWith(extension, Qt::CaseInsensitive))
    return yesAttemptNative;
  return maybeAttemptForeign;
}

CMDIFrameWnd* CDocTemplate::GetMainFrame() const {
  // A main frame set on the template goes before the application's main window.
  if (m_mainFrame) return m_mainFrame;
  CWinApp* app = CWinApp::Get();
  return app ? qobject_cast<CMDIFrameWnd*>(app->GetMainWnd()) : nullptr;
}

CDocument* CDocTemplate::OpenDocumentFile(const QString& path, bool makeVisible) {
  CMDIFrameWnd* mainFrame = GetMainFrame();
  // Checked before anything is made, so nothing has to be undone here.
  if (!mainFrame) return nullptr;
  m_documents.push_back(m_makeDocument());
  CDocument* document = m_documents.back().get();
  document->m_pDocTemplate = this;

  CMDIChildWnd* frame = m_makeFrame();
  CView* view = m_makeView();
  // The view has to be in its frame and known to the document before loading starts, because the
  // document finds its frames through its views to update their titles.
  frame->SetView(view);
  if (QIcon icon = gui::LoadIcon(m_resourceId); !icon.isNull()) frame->setWindowIcon(icon);
  document->AddView(view);
  mainFrame->AddChild(frame);

  // A new document gets its default title first, so that OnNewDocument may name it itself.
  if (path.isEmpty()) {
    QString name;
    // Tries the name for new files, then the document name, then a fixed word. With "Sheet",
    // successive new documents are titled Sheet1, Sheet2 and so on.
    if (!GetDocString(name, fileNewName) && !GetDocString(name, docName)) name = QStringLiteral("Untitled");
    document->SetTitle(name + QString::number(++m_untitledCount));
  }
  bool opened = path.isEmpty() ? document->OnNewDocument() : document->OnOpenDocument(path);
  if (!opened) {
    // The frame goes while the document still exists. RemoveDocument then deletes the document, so
    // the pointer must not be used afterwards.
    frame->DestroyFrame();
    RemoveDocument(document);
    return nullptr;
  }
  if (!path.isEmpty()) {
    // Set after loading has succeeded, so a file that failed to open never becomes the document's
    // path or title.
    document->SetPathName(path);
  }
  // Comes after loading, so the view starts from the finished contents, and before the frame is
  // activated.
  view->OnInitialUpdate();
  if (makeVisible) frame->ActivateFrame();
  return document;
}

std::vector<CDocument*> CDocTemplate::GetDocuments() const {
  std::vector<CDocument*> documents;
  for (const auto& document : m_documents) documents.push_back(document.get());
  return documents;
}

bool CDocTemplate::SaveAllModified() {
  // The first document that refuses ends the loop, and those after it are not asked.
  for (CDocument* document : GetDocuments())
    if (!document->SaveModified()) return false;
  return true;
}

void CDocTemplate::CloseAllDocuments() {
  // Walks a copy of the list, because each OnCloseDocument takes its document out of m_documents.
  for (CDocument* document : GetDocuments()) document->OnCloseDocument();
}

void CDocTemplate::RemoveDocument(CDocument* document) {
  auto it = std::find_if(m_documents.begin(), m_documents.end(),
                         [&](const auto& d) { return d.get() == document; });
  if (it != m_documents.end()) m_documents.erase(it);
}

namespace gui {

// Makes a path absolute and removes "." and ".." steps: "/a/b/../c" becomes "/a/c". Symbolic links
// are not resolved, and an empty path stays empty.
QString NormalPath(const QString& path) {
  if (path.isEmpty()) return path;
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool SameFile(const QString& a, const QString& b) {
  if (NormalPath(a) == NormalPath(b)) return true;
  // Resolves symbolic links, so two names of one file match. The result is empty for a file that
  // does not exist, and without the emptiness test two different missing files would count as the
  // same.
  QString canonicalA = QFileInfo(a).canonicalFilePath();
  return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

}  // namespace gui
