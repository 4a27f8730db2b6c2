/*
 * Shows the progress of work done elsewhere by polling Percent with a timer. OnInitDialog starts
 * the timer, each tick copies the value to the bar and the text, and 100 or more ends the dialog
 * with IDOK.
 */
#include "viewparts/jexprogressdlg.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "guitoolkit/controlid.h"
#include "viewparts/buttonve.h"
#include "viewparts/resource_ids.h"

CJexProgressDialog::CJexProgressDialog(QWidget* parent) : CDialog(IDD_PROGRESS, parent) {}

CJexProgressDialog::~CJexProgressDialog() = default;

bool CJexProgressDialog::OnInitDialog() {
  // The controls are made at the first opening and reset at every one.
  if (m_bar == nullptr) {
    m_bar = new QProgressBar(this);
    gui::SetControlId(m_bar, IDC_PROGRESS_BAR);
    m_bar->setRange(0, 100);
    m_text = new QLabel(this);
    gui::SetControlId(m_text, IDC_PROGRESS_TEXT);
    auto* cancel = new CButtonVE("Cancel", this);
    gui::SetControlId(cancel, IDCANCEL);
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_bar);
    box->addWidget(m_text);
    box->addLayout(buttons);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
  }
  m_bar->setValue(0);
  m_text->setText("0% completed...");
  m_timer->start(m_periodMs);
  return true;
}

// The timer is stopped first, so no tick can act on a dialog that has ended. It is created by
// OnInitDialog, which must have run before.
void CJexProgressDialog::done(int result) {
  m_timer->stop();
  CDialog::done(result);
}

void CJexProgressDialog::OnTimer() {
  // Percent is read once, so the test, the text and the bar agree even if it changes meanwhile.
  const int percent = Percent.load();
  if (percent >= 100) {
    EndDialog(IDOK);
    return;
  }
  m_text->setText(QString::asprintf("%d%c completed...", percent, '%'));
  m_bar->setValue(percent);
}
