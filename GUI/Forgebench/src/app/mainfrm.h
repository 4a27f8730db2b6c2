#pragma once

#include <QString>
#include <QTextEdit>
#include <memory>

#include "forgebench/qor1build.h"
#include "guitoolkit/controlbar.h"
#include "guitoolkit/frame.h"
#include "platform/export.h"

class CGuiWorkTab;

/// The output edit: the compiler's lines, appended by WM_OUTPUT_APPEND_TEXT and cleared by
/// WM_OUTPUT_CLEAR; Escape does nothing; a double click on a "<file>(<line>)" line goes to that
/// line of the open source. Its context menu copies and clears.
class TALVEX_EXPORT CAsnOutputEdit : public QTextEdit, public CWnd {
  Q_OBJECT

 public:
  CAsnOutputEdit();
  /// The text of the line that holds the caret (at most 1024 characters).
  QString CaretLine() const;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

/// The docked output window "Output": a work tab with the output edit as its only tab.
class TALVEX_EXPORT COutputWindow : public CGuiControlBar {
  Q_OBJECT

 public:
  bool Create(const QString& title, QMainWindow* frame, UINT id, bool visible = true) override;
  CAsnOutputEdit* GetEdit() const { return m_edit; }

 private:
  CGuiWorkTab* m_tabs = nullptr;
  CAsnOutputEdit* m_edit = nullptr;
};

/// The main frame: menus, toolbar, status bar, the tabbed MDI area and the output window. It
/// relays the build's output messages to the output edit and owns the build thread.
class TALVEX_EXPORT CMainFrame : public CMDIFrameWnd {
  Q_OBJECT

 public:
  CMainFrame();
  /// Waits for a build still running.
  ~CMainFrame() override;

  bool LoadFrame(UINT resourceId) override;

  COutputWindow* GetOutputWindow() const { return m_output; }
  CQor1Builder& GetBuilder() { return m_builder; }

  /// Selects the tab of the source document whose path is file and moves its caret to line;
  /// nothing when no such source is open.
  void GoToFileLine(int line, const QString& file);

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  COutputWindow* m_output = nullptr;
  CQor1Builder m_builder;  // last: joined before the windows go
};
