/*
 * Shows a modeless find dialog that reports to its owner window by message. Create fills in the
 * start values and shows it; Find Next and closing both go through Notify, which sends
 * FindDialogMessage with the dialog's own pointer. The owner then reads the text and options back
 * through the getters.
 */
#include "triopane/findreplacedlg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

UINT FindDialogMessage() {
  // Numbers from 0xC000 on are the registered ones; the find dialog's is the only one here.
  static const UINT message = 0xC000;
  return message;
}

CFindReplaceDialog::CFindReplaceDialog() : CWnd(this) {
  setWindowTitle("Find");
  setModal(false);
  // The dialog deletes itself when it closes, so it must be created with new and an owner may not
  // keep a plain pointer to it beyond that.
  setAttribute(Qt::WA_DeleteOnClose);
  m_text = new QLineEdit(this);
  m_wholeWord = new QCheckBox("Match &whole word only", this);
  m_matchCase = new QCheckBox("Match &case", this);
  auto* direction = new QGroupBox("Direction", this);
  m_up = new QRadioButton("&Up", direction);
  m_down = new QRadioButton("&Down", direction);
  auto* directions = new QHBoxLayout(direction);
  directions->addWidget(m_up);
  directions->addWidget(m_down);
  auto* findNext = new QPushButton("&Find Next", this);
  auto* cancel = new QPushButton("Cancel", this);
  findNext->setDefault(true);
  connect(findNext, &QPushButton::clicked, this, [this] { OnFindNext(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

  auto* what = new QHBoxLayout;
  what->addWidget(new QLabel("Fi&nd what:", this));
  what->addWidget(m_text, 1);
  auto* options = new QVBoxLayout;
  options->addWidget(m_wholeWord);
  options->addWidget(m_matchCase);
  auto* lower = new QHBoxLayout;
  lower->addLayout(options);
  lower->addWidget(direction);
  auto* left = new QVBoxLayout;
  left->addLayout(what);
  left->addLayout(lower);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(findNext);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  auto* box = new QHBoxLayout(this);
  box->addLayout(left, 1);
  box->addLayout(buttons);
}

CFindReplaceDialog::~CFindReplaceDialog() = default;

bool CFindReplaceDialog::Create(const QString& findWhat, unsigned flags, CWnd* owner) {
  m_owner = owner;
  m_text->setText(findWhat);
  // Flags that are absent clear their boxes, and without FR_DOWN the search direction is up.
  m_wholeWord->setChecked((flags & FR_WHOLEWORD) != 0);
  m_matchCase->setChecked((flags & FR_MATCHCASE) != 0);
  ((flags & FR_DOWN) != 0 ? m_down : m_up)->setChecked(true);
  show();
  return true;
}

QString CFindReplaceDialog::GetFindString() const { return m_text->text(); }
bool CFindReplaceDialog::MatchCase() const { return m_matchCase->isChecked(); }
bool CFindReplaceDialog::MatchWholeWord() const { return m_wholeWord->isChecked(); }
bool CFindReplaceDialog::SearchDown() const { return m_down->isChecked(); }

void CFindReplaceDialog::OnFindNext() { Notify(FR_FINDNEXT); }

// The owner is told before QDialog::done closes the dialog, while the object and its fields can
// still be read.
void CFindReplaceDialog::done(int result) {
  Notify(FR_DIALOGTERM);
  QDialog::done(result);
}

// m_flags holds the reason just for the duration of the call and is 0 again afterwards, so the
// owner must read it while handling the message. It must not delete the dialog there either,
// because m_flags is written after the call returns.
void CFindReplaceDialog::Notify(unsigned flag) {
  m_flags = flag;
  if (m_owner != nullptr) m_owner->SendMessage(FindDialogMessage(), 0, reinterpret_cast<LPARAM>(this));
  m_flags = 0;
}
