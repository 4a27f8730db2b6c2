#pragma once

#include <QSettings>
#include <QString>
#include <memory>

#include "guitoolkit/cmdtarget.h"
#include "guitoolkit/docmanager.h"
#include "guitoolkit/recentfilelist.h"
#include "platform/export.h"

class CDocTemplate;
class CDocument;
class CFrameWnd;

/// The application object of a GUI program (one at a time): its document templates, its main
/// window, its settings and recent-file list. Handles New (57600), Open (57601) and the recent-file
/// commands (57616 on); it is the last target of every command route. Needs the QApplication.
class TALVEX_EXPORT CWinApp : public CCmdTarget {
 public:
  CWinApp();
  /// Deletes the main window, then the documents.
  ~CWinApp() override;

  /// The application object, NULL when none exists.
  static CWinApp* Get();

  /// Start-up of the program; false ends it. By default true.
  virtual bool InitInstance();
  /// End of the program after the event loop; its result is the exit code. By default 0.
  virtual int ExitInstance();
  /// InitInstance, the event loop until the last window closes, ExitInstance; the exit code (1 when
  /// InitInstance failed).
  int Run();

  /// The settings of the program live under organisation and application (QSettings), inside
  /// group when one is given (programs that share one application's settings).
  void SetRegistryKey(const QString& organisation, const QString& application, const QString& group = {});
  /// The program's settings (opened in its group).
  std::unique_ptr<QSettings> Settings() const;
  /// Makes the recent-file list of at most maxMRU entries and reads it from the settings.
  void LoadStdProfileSettings(int maxMRU = 4);
  /// NULL until LoadStdProfileSettings.
  CRecentFileList* GetRecentFileList() const { return m_recentFiles.get(); }
  /// Puts path first in the recent-file list and writes the list to the settings.
  virtual void AddToRecentFileList(const QString& path);

  void AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate);
  CDocManager& GetDocManager() { return m_docManager; }
  /// Opens path through the document manager (an open one is activated); NULL on failure.
  virtual CDocument* OpenDocumentFile(const QString& path);
  /// A new unnamed document of the first template.
  virtual void OnFileNew();
  /// Asks for a file (through the prompter, with the templates' filters) and opens it.
  virtual void OnFileOpen();
  /// Offers every modified document for saving; false when the user cancelled.
  virtual bool SaveAllModified();

  /// The main window; the application owns it.
  void SetMainWnd(std::unique_ptr<CFrameWnd> frame);
  CFrameWnd* GetMainWnd() const { return m_mainWnd.get(); }

 private:
  void OpenRecentFile(size_t index);
  void WriteRecentFiles() const;

  QString m_organisation, m_application, m_group;
  std::unique_ptr<CRecentFileList> m_recentFiles;
  CDocManager m_docManager;
  std::unique_ptr<CFrameWnd> m_mainWnd;  // after m_docManager: views go before their documents
};
