#pragma once

#include "guitoolkit/dialog.h"
#include "platform/export.h"

class QLineEdit;

/// Control ids of the go-to dialog.
constexpr UINT IDC_GOTO_NUMBER = 1071, IDC_GOTO_LABEL = 1072;

/// Asks for a message number (dialog 169). The caller may preset m_msgNo and reads it after IDOK;
/// the number is not checked against the range shown.
class TALVEX_EXPORT CGotoMsgDlg : public CDialog {
  Q_OBJECT

 public:
  explicit CGotoMsgDlg(QWidget* parent = nullptr);
  ~CGotoMsgDlg() override;

  /// The range the label shows; called before DoModal.
  void SetMsgNoInfo(long lowest, long highest);

  long m_msgNo = 0;  ///< preset by the caller, the number entered after IDOK

 protected:
  bool OnInitDialog() override;
  /// Takes the number; a text that is no integer shows "Please enter an integer." and the
  /// dialog stays open.
  void OnOK() override;

 private:
  long m_lowest = 0, m_highest = 0;
  QLineEdit* m_edit = nullptr;
};
