#pragma once

#include "guitoolkit/dialog.h"
#include "platform/export.h"

class QLineEdit;
class QListWidget;

/// Chooses the kind of a new document: 0 a protocol stack, 1 a QOR.1 script.
class TALVEX_EXPORT CNewStkQor1Dlg : public CDialog {
  Q_OBJECT

 public:
  explicit CNewStkQor1Dlg(QWidget* parent = nullptr);
  /// The choice, -1 until the dialog ended with OK.
  int GetChoice() const { return m_choice; }
  QListWidget* GetList() const { return m_list; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  QListWidget* m_list = nullptr;
  int m_choice = -1;
};

/// Asks for a line number between 0 and the document's line count.
class TALVEX_EXPORT CGoToLineDlg : public CDialog {
  Q_OBJECT

 public:
  CGoToLineDlg(int maximum, QWidget* parent = nullptr);
  unsigned GetLine() const { return m_line; }

 protected:
  bool OnInitDialog() override;
  /// Takes the number; a text that is no unsigned number is refused and the dialog stays open.
  void OnOK() override;

 private:
  int m_maximum;
  unsigned m_line = 0;
  QLineEdit* m_edit = nullptr;
};

/// The about box.
class TALVEX_EXPORT CAboutDlg : public CDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
};
