/*
 * Runs dialogs from a template resource: Open finds the template, applies its caption and font and
 * calls OnInitDialog, and the dialog is shown just when all of this succeeds.
 */
#include "guitoolkit/dialog.h"

#include "guitoolkit/fonts.h"

CDialog::CDialog(UINT templateId, QWidget* parent) : QDialog(parent), CWnd(this), m_templateId(templateId) {}

CDialog::~CDialog() = default;

bool CDialog::Open() {
  m_template = ResourceRegistry::instance().FindDialog(m_templateId);
  if (!m_template) return false;
  setWindowTitle(QString::fromStdString(m_template.resource->caption));
  setFont(gui::PointFont(m_template.resource->fontFace, m_template.resource->fontPoints));
  return OnInitDialog();
}

// Gives -1 when Open fails, otherwise the result passed to EndDialog, such as IDOK.
int CDialog::DoModal() { return Open() ? exec() : -1; }

bool CDialog::Create() {
  if (!Open()) return false;
  show();
  return true;
}

void CDialog::EndDialog(int result) { done(result); }

bool CDialog::OnInitDialog() { return true; }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
