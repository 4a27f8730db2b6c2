#pragma once

#include <QDialog>
#include <QString>

#include "guitoolkit/wnd.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

/// Flags of the find dialog.
constexpr unsigned FR_DOWN = 0x1, FR_WHOLEWORD = 0x2, FR_MATCHCASE = 0x4, FR_FINDNEXT = 0x8,
                   FR_DIALOGTERM = 0x40;

/// The message the find dialog sends its owner (lParam: the dialog), the same number for the whole
/// process.
UINT FindDialogMessage();

/// A modeless find dialog: a text, "Match whole word only", "Match case", a direction, "Find Next"
/// and "Cancel". Find Next sends the owner FindDialogMessage() with FindNext() true; closing it sends
/// the message with IsTerminating() true, after which the dialog deletes itself.
class CFindReplaceDialog : public QDialog, public CWnd {
  Q_OBJECT

 public:
  CFindReplaceDialog();
  ~CFindReplaceDialog() override;

  /// Shows the dialog, find only, with the text and flags (FR_*) preset, owned by owner.
  bool Create(const QString& findWhat, unsigned flags, CWnd* owner);

  static CFindReplaceDialog* GetNotifier(LPARAM lParam) {
    return reinterpret_cast<CFindReplaceDialog*>(lParam);
  }
  bool FindNext() const { return (m_flags & FR_FINDNEXT) != 0; }
  bool IsTerminating() const { return (m_flags & FR_DIALOGTERM) != 0; }
  QString GetFindString() const;
  bool MatchCase() const;
  bool MatchWholeWord() const;
  bool SearchDown() const;

  /// Stops telling the owner (it is going away).
  void Detach() { m_owner = nullptr; }
  /// Presses Find Next.
  void OnFindNext();

 protected:
  void done(int result) override;

 private:
  void Notify(unsigned flag);

  CWnd* m_owner = nullptr;
  unsigned m_flags = 0;
  QLineEdit* m_text = nullptr;
  QCheckBox* m_wholeWord = nullptr;
  QCheckBox* m_matchCase = nullptr;
  QRadioButton* m_up = nullptr;
  QRadioButton* m_down = nullptr;
};
