#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "guitoolkit/dialog.h"
#include "platform/export.h"
#include "quicklist/quicklist.h"
#include "viewparts/colorthememodel.h"

class CButtonVE;
class CColorBox;
class CStkEditor;
class QCheckBox;
class QComboBox;
class QLineEdit;
class SessionInterface;

/// Control ids of the colour-theme dialog.
constexpr UINT IDC_THEME_STK_PLACEHOLDER = 1039, IDC_THEME_SOURCE = 1040, IDC_THEME_RULES = 1041,
               IDC_THEME_DELETE = 1043, IDC_THEME_ADD = 1044, IDC_THEME_PROTOCOL = 1045,
               IDC_THEME_BK_COLOR = 1046, IDC_THEME_BOLD = 1047, IDC_THEME_APPLY = 1056,
               IDC_THEME_TEXT_COLOR = 1057, IDC_THEME_ZOOM_IN = 1063, IDC_THEME_ZOOM_OUT = 1064,
               IDC_THEME_ZOOM_RECOVER = 1065;

/// Edits the colour rules of the message-overview list, one per protocol picked in a diagram of
/// the session's first stack (dialog 157). Apply writes the rules to the builder in stack order
/// and tells the parent (WM_MT_VIEW_NOTIFY code 3) to repaint.
class TALVEX_EXPORT CMOColorThremeCfgDlg : public CDialog {
  Q_OBJECT

 public:
  CMOColorThremeCfgDlg(SessionInterface* session, IMOColorConfigInterface* rules, QWidget* parent = nullptr);
  ~CMOColorThremeCfgDlg() override;

  CStkEditor* GetStkEditor() const { return m_editor; }
  CQuickList* GetRuleList() const { return m_list; }
  const ColorThemeModel* Model() const { return m_model.get(); }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnSourceChanged(int index);
  void OnAdd();
  void OnDelete();
  void OnApply();
  void Zoom(int button);
  int SelectedRow() const;
  void Redraw();
  /// The ancestors of protocolId in the diagram's stack; 0 for a protocol not in it.
  int DepthOf(uint32_t protocolId) const;

  SessionInterface* m_pSession;
  IMOColorConfigInterface* m_pRules;
  std::unique_ptr<ColorThemeModel> m_model;
  // The protocol of the box picked last, kept by value: the diagram's own menu may delete boxes.
  int64_t m_pickedId = -1;  // -1: none
  std::string m_pickedName;
  // Controls, children of the dialog.
  CStkEditor* m_editor = nullptr;
  CQuickList* m_list = nullptr;
  QComboBox* m_source = nullptr;
  QLineEdit* m_protocol = nullptr;
  CColorBox* m_bkColour = nullptr;
  CColorBox* m_textColour = nullptr;
  QCheckBox* m_bold = nullptr;
  CButtonVE* m_delete = nullptr;
};
