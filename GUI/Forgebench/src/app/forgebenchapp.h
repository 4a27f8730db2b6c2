#pragma once

#include "guitoolkit/winapp.h"
#include "platform/export.h"

class CDocTemplate;

/// The notation IDE: a stack template (129) and a source template (130) in a tabbed MDI frame.
class TALVEX_EXPORT CForgebenchApp : public CWinApp {
 public:
  CForgebenchApp();
  ~CForgebenchApp() override;

  /// Resources, settings (4 recent files), templates and the main frame; the command line opens
  /// nothing. False when the main frame cannot be made.
  bool InitInstance() override;
  /// Opens path by its extension (case ignored): ".qor" as a source, ".stk" as a stack; NULL for
  /// any other. An open document of the path is activated.
  CDocument* OpenDocumentFile(const QString& path) override;
  void OnFileOpen() override;

  CDocTemplate* GetStackTemplate() const { return m_stackTemplate; }
  CDocTemplate* GetSourceTemplate() const { return m_sourceTemplate; }

 private:
  void OnNewDialog();
  void OnAbout();

  CDocTemplate* m_stackTemplate = nullptr;
  CDocTemplate* m_sourceTemplate = nullptr;
};
