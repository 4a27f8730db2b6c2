/*
 * Asks for a message number and keeps the last accepted one in m_msgNo. SetMsgNoInfo has to run
 * before OnInitDialog, which formats the bounds into the label once, while it builds the controls.
 * Clicking OK leads to OnOK, which parses the text, stores the number and lets the base class
 * finish.
 */
#include "viewparts/gotomsgdlg.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "guitoolkit/controlid.h"
#include "guitoolkit/prompter.h"
#include "viewparts/buttonve.h"
#include "viewparts/msgnumber.h"
#include "viewparts/resource_ids.h"

CGotoMsgDlg::CGotoMsgDlg(QWidget* parent) : CDialog(IDD_GOTO_MSG, parent) {}

CGotoMsgDlg::~CGotoMsgDlg() = default;

void CGotoMsgDlg::SetMsgNoInfo(long lowest, long highest) {
  m_lowest = lowest;
  m_highest = highest;
}

bool CGotoMsgDlg::OnInitDialog() {
  auto* label = new QLabel(QString::asprintf("Message number(%ld-%ld):\n", m_lowest, m_highest), this);
  gui::SetControlId(label, IDC_GOTO_LABEL);
  m_edit = new QLineEdit(QString::number(m_msgNo), this);
  gui::SetControlId(m_edit, IDC_GOTO_NUMBER);
  auto* ok = new CButtonVE("OK", this);
  auto* cancel = new CButtonVE("Cancel", this);
  gui::SetControlId(ok, IDOK);
  gui::SetControlId(cancel, IDCANCEL);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(m_edit);
  layout->addLayout(buttons);
  m_edit->setFocus();
  m_edit->selectAll();
  return true;
}

// Text that does not parse leaves m_msgNo as it was and never reaches the base OnOK, so the user
// can correct the entry in the edit, which gets the focus back.
void CGotoMsgDlg::OnOK() {
  const std::optional<long> number = ParseIntegerField(m_edit->text().toStdString());
  if (!number) {
    gui::prompter().MessageBox(this, "Please enter an integer.", QString(), MB_OK | MB_ICONWARNING);
    m_edit->setFocus();
    return;
  }
  m_msgNo = *number;
  CDialog::OnOK();
}
