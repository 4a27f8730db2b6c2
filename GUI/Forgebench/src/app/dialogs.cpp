/*
 * Fills three dialogs with widgets in code and collects what the user entered. OnInitDialog builds
 * the layout and gives the controls their resource ids, using one shared helper for the button
 * row. In the two input dialogs OnOK stores the input in a member before the base class ends the
 * dialog, so the caller reads the getter after DoModal returns.
 */
#include "app/dialogs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/resource_ids.h"
#include "guitoolkit/controlid.h"
#include "guitoolkit/prompter.h"

namespace {

// The box has no parent yet; adding it to the dialog's layout gives it one, and with it an owner.
// With cancel false there is no Cancel button, so its id must not be set either.
QDialogButtonBox* OkCancel(CDialog* dialog, bool cancel = true) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok |
                                       (cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::NoButton));
  gui::SetControlId(buttons->button(QDialogButtonBox::Ok), IDOK);
  if (cancel) gui::SetControlId(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

CNewStkQor1Dlg::CNewStkQor1Dlg(QWidget* parent) : CDialog(IDD_NEW_STK_QOR1, parent) {}

bool CNewStkQor1Dlg::OnInitDialog() {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Please select new a protocol stack or QOR.1 script:")));
  m_list = new QListWidget;
  gui::SetControlId(m_list, IDC_NEW_LIST);
  m_list->addItem(QStringLiteral("New A Protocol Stack"));
  m_list->addItem(QStringLiteral("New A QOR.1 Script"));
  // A row is selected from the start, so pressing OK at once yields 0 and not the -1 of an empty
  // selection.
  m_list->setCurrentRow(0);
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
  layout->addWidget(m_list);
  layout->addWidget(OkCancel(this));
  return true;
}

void CNewStkQor1Dlg::OnOK() {
  // The row number is the choice itself, so the order in which the items are added must match what
  // the caller expects of 0 and 1.
  m_choice = m_list->currentRow();
  CDialog::OnOK();
}

CGoToLineDlg::CGoToLineDlg(int maximum, QWidget* parent)
    : CDialog(IDD_GOTO_LINE, parent), m_maximum(maximum) {}

bool CGoToLineDlg::OnInitDialog() {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Line Number(0~%1):").arg(m_maximum));
  gui::SetControlId(label, IDC_GOTO_LABEL);
  layout->addWidget(label);
  // Shows the stored line, which is 0 in a new dialog.
  m_edit = new QLineEdit(QString::number(m_line));
  gui::SetControlId(m_edit, IDC_GOTO_EDIT);
  layout->addWidget(m_edit);
  layout->addWidget(OkCancel(this));
  return true;
}

void CGoToLineDlg::OnOK() {
  bool ok = false;
  // Blanks around the number are dropped, so " 12 " gives 12; an empty text, "abc" and "-1" all
  // clear ok.
  unsigned line = m_edit->text().trimmed().toUInt(&ok);
  if (!ok) {
    gui::prompter().MessageBox(this, QStringLiteral("Please enter an unsigned integer."), QString(),
                               MB_OK | MB_ICONWARNING);
    m_edit->setFocus();
    return;
  }
  // Reached only with a valid number; after a refused text or Cancel the earlier value stays.
  m_line = line;
  CDialog::OnOK();
}

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(IDD_ABOUTBOX, parent) {}

bool CAboutDlg::OnInitDialog() {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  top->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel(QStringLiteral("Forgebench Version 1.0")));
  texts->addWidget(
      new QLabel(QStringLiteral("Copyright (C) Halvorn. Licensed under the GPL, version 3 or later.")));
  top->addLayout(texts);
  layout->addLayout(top);
  layout->addWidget(OkCancel(this, false));
  return true;
}
