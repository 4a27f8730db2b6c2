/*
 * Runs a Qt application around a document manager, a main window and a list of recent files. Run
 * calls InitInstance, enters the Qt event loop and finishes with ExitInstance, while the handlers
 * registered in the constructor pass new and open requests to the document manager. The recent
 * list exists only after LoadStdProfileSettings has read it from QSettings, so SetRegistryKey has
 * to be called before that.
 */
#include "guitoolkit/winapp.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>

#include "guitoolkit/doctemplate.h"
#include "guitoolkit/document.h"
#include "guitoolkit/frame.h"
#include "guitoolkit/prompter.h"

namespace {

CWinApp* theApp = nullptr;
constexpr char kRecentFileSection[] = "Recent File List";

}  // namespace

CWinApp::CWinApp() {
  theApp = this;
  OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
  OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
  // The command's distance from ID_FILE_MRU_FILE1 is the zero-based list index, so the second
  // entry, ID_FILE_MRU_FILE1 + 1, opens index 1. Commands beyond the current list size are
  // disabled.
  OnCommandRange(
      ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](UINT id) { OpenRecentFile(id - ID_FILE_MRU_FILE1); },
      [this](CCmdUI& ui) {
        ui.Enable(m_recentFiles && ui.m_nID - ID_FILE_MRU_FILE1 < m_recentFiles->GetSize());
      });
}

CWinApp::~CWinApp() {
  // The window goes first, while theApp and the members, among them the document manager, still
  // exist for code that runs during its destruction.
  m_mainWnd.reset();
  if (theApp == this) theApp = nullptr;
}

CWinApp* CWinApp::Get() { return theApp; }

bool CWinApp::InitInstance() { return true; }

int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
  // A failed start returns 1 without entering the event loop or calling ExitInstance.
  if (!InitInstance()) return 1;
  QApplication::exec();
  // Frames closed during the last events are deleted before the program ends.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return ExitInstance();
}

void CWinApp::SetRegistryKey(const QString& organisation, const QString& application, const QString& group) {
  m_organisation = organisation;
  m_application = application;
  m_group = group;
}

std::unique_ptr<QSettings> CWinApp::Settings() const {
  auto settings = std::make_unique<QSettings>(m_organisation, m_application);
  if (!m_group.isEmpty()) settings->beginGroup(m_group);
  return settings;
}

void CWinApp::LoadStdProfileSettings(int maxMRU) {
  // A negative maximum counts as 0, because the cast to size_t would otherwise turn it into a huge
  // one.
  m_recentFiles = std::make_unique<CRecentFileList>(size_t(std::max(maxMRU, 0)));
  auto settings = Settings();
  settings->beginGroup(kRecentFileSection);
  std::vector<std::string> paths;
  for (size_t i = 1; i <= m_recentFiles->GetMaxSize(); ++i)
    paths.push_back(settings->value(QStringLiteral("File%1").arg(i)).toString().toStdString());
  m_recentFiles->Assign(paths);
}

// Requires m_recentFiles to be set; the callers here check that first.
void CWinApp::WriteRecentFiles() const {
  auto settings = Settings();
  // Clearing the section first keeps old keys from surviving: when the list shrinks from three
  // entries to two, File3 must not be read back at the next start.
  settings->remove(kRecentFileSection);
  settings->beginGroup(kRecentFileSection);
  for (size_t i = 0; i < m_recentFiles->GetSize(); ++i)
    settings->setValue(QStringLiteral("File%1").arg(i + 1), QString::fromStdString((*m_recentFiles)[i]));
}

void CWinApp::AddToRecentFileList(const QString& path) {
  if (!m_recentFiles) return;
  m_recentFiles->Add(gui::NormalPath(path).toStdString());
  WriteRecentFiles();
}

void CWinApp::OpenRecentFile(size_t index) {
  if (!m_recentFiles || index >= m_recentFiles->GetSize()) return;
  // A copy of the path, because opening the document can reorder the list; for the same reason a
  // failed path is searched for again below instead of being removed by index.
  std::string path = (*m_recentFiles)[index];
  if (OpenDocumentFile(QString::fromStdString(path))) return;
  // A file that no longer opens leaves the list.
  const auto& paths = m_recentFiles->paths();
  auto it = std::find(paths.begin(), paths.end(), path);
  if (it != paths.end()) {
    m_recentFiles->Remove(size_t(it - paths.begin()));
    WriteRecentFiles();
  }
}

void CWinApp::AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate) {
  m_docManager.AddDocTemplate(std::move(docTemplate));
}

CDocument* CWinApp::OpenDocumentFile(const QString& path) { return m_docManager.OpenDocumentFile(path); }

void CWinApp::OnFileNew() { m_docManager.OnFileNew(); }

void CWinApp::OnFileOpen() {
  QStringList filters;
  for (const auto& docTemplate : m_docManager.GetTemplates()) {
    QString filter;
    // Templates without a filter string add nothing to the file dialog.
    if (docTemplate->GetDocString(filter, CDocTemplate::filterName)) filters << filter;
  }
  filters << QStringLiteral("All Files (*)");
  QString path = gui::prompter().OpenFileName(m_mainWnd.get(), QStringLiteral("Open"), QString(),
                                              filters.join(QStringLiteral(";;")));
  // An empty path means that no file was chosen.
  if (!path.isEmpty()) OpenDocumentFile(path);
}

bool CWinApp::SaveAllModified() { return m_docManager.SaveAllModified(); }

void CWinApp::SetMainWnd(std::unique_ptr<CFrameWnd> frame) { m_mainWnd = std::move(frame); }
