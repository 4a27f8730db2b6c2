#pragma once

#include <string>
#include <vector>

#include "guitoolkit/dialog.h"
#include "platform/export.h"

class CQuickList;

/// Edits a copy of a source's post-build commands: "New " appends an empty command and edits it
/// in place; the edit's text, trimmed, replaces that command (empty: the command goes).
class TALVEX_EXPORT CPostBuildEventDlg : public CDialog {
  Q_OBJECT

 public:
  CPostBuildEventDlg(std::vector<std::string> commands, QWidget* parent = nullptr);
  const std::vector<std::string>& GetCommands() const { return m_commands; }
  CQuickList* GetList() const { return m_list; }
  /// The "New " button's work.
  void OnNew();

 protected:
  bool OnInitDialog() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Refresh();

  std::vector<std::string> m_commands;
  CQuickList* m_list = nullptr;
};
