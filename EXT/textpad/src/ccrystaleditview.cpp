/*
 * Binds the editing, search and print command ids to actions on the text edit, with update
 * handlers that enable or check a command from the state at that moment. Find and Replace ask
 * through a modal dialog and read its fields after it is accepted. Find then goes through the
 * inherited FindText, whose stored text and options the two repeat commands use again, while
 * Replace runs its own loop over the document. Printing, to paper or PDF, ends in the inherited
 * Print.
 */
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBlock>

#include "guitoolkit/prompter.h"
#include "textpad/ccrystaltextbuffer.h"
#include "textpad/ccrystaltextview.h"

namespace {

// The find and replace dialog: the text, a replacement when asked, match case and whole word.
struct FindDialog {
  // Widgets added to the form layout become children of this dialog and are deleted with it, so
  // their fields may be read only while the struct lives.
  QDialog dialog;
  QLineEdit* what = new QLineEdit;
  // Stays null unless the dialog was built for replacing.
  QLineEdit* with = nullptr;
  QCheckBox* matchCase = new QCheckBox(QStringLiteral("Match &case"));
  QCheckBox* wholeWord = new QCheckBox(QStringLiteral("Match &whole word only"));

  FindDialog(QWidget* parent, bool replace, const QString& text) : dialog(parent) {
    dialog.setWindowTitle(replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
    auto* form = new QFormLayout(&dialog);
    what->setText(text);
    form->addRow(QStringLiteral("Fi&nd what:"), what);
    if (replace) {
      with = new QLineEdit;
      form->addRow(QStringLiteral("Re&place with:"), with);
    }
    form->addRow(matchCase);
    if (!replace) form->addRow(wholeWord);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    buttons->addButton(replace ? QStringLiteral("Replace &All") : QStringLiteral("&Find Next"),
                       QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
  }
};

}  // namespace

CCrystalEditView::CCrystalEditView(QWidget* parent) : CCrystalTextView(parent) {
  // Asks for the read-only state on each update, so a later switch is picked up.
  auto writable = [this](CCmdUI& ui) { ui.Enable(!GetReadOnly()); };
  OnCommand(
      ID_EDIT_UNDO, [this] { m_edit->undo(); },
      [this](CCmdUI& ui) { ui.Enable(!GetReadOnly() && m_edit->document()->isUndoAvailable()); });
  OnCommand(
      ID_EDIT_REDO, [this] { m_edit->redo(); },
      [this](CCmdUI& ui) { ui.Enable(!GetReadOnly() && m_edit->document()->isRedoAvailable()); });
  OnCommand(
      ID_EDIT_CUT, [this] { m_edit->cut(); },
      [this](CCmdUI& ui) { ui.Enable(!GetReadOnly() && IsSelection()); });
  OnCommand(
      ID_EDIT_COPY, [this] { m_edit->copy(); }, [this](CCmdUI& ui) { ui.Enable(IsSelection()); });
  OnCommand(
      ID_EDIT_PASTE, [this] { m_edit->paste(); }, writable);
  OnCommand(
      ID_EDIT_CLEAR,
      [this] {
        // Deletes the selection, or the character after the caret when there is none. textCursor()
        // is a copy, so it is handed back to move the visible caret.
        QTextCursor cursor = m_edit->textCursor();
        cursor.deleteChar();
        m_edit->setTextCursor(cursor);
      },
      writable);
  OnCommand(ID_EDIT_SELECT_ALL, [this] { m_edit->selectAll(); });
  OnCommand(ID_EDIT_FIND, [this] { OnEditFind(); });
  // FindText stores these three fields, so the command stays disabled until a search for non-empty
  // text has been made.
  OnCommand(
      ID_EDIT_REPEAT, [this] { FindText(m_findText, m_findMatchCase, m_findWholeWord, false); },
      [this](CCmdUI& ui) { ui.Enable(!m_findText.isEmpty()); });
  OnCommand(
      ID_EDIT_FIND_PREVIOUS, [this] { FindText(m_findText, m_findMatchCase, m_findWholeWord, true); },
      [this](CCmdUI& ui) { ui.Enable(!m_findText.isEmpty()); });
  OnCommand(
      ID_EDIT_REPLACE, [this] { OnEditReplace(); }, writable);
  OnCommand(
      ID_EDIT_READONLY, [this] { SetReadOnly(!GetReadOnly()); },
      [this](CCmdUI& ui) { ui.SetCheck(GetReadOnly() ? 1 : 0); });
  auto print = [this] {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) Print(printer);
  };
  OnCommand(ID_FILE_PRINT, print);
  // A default-constructed QPrinter stands for the system's default printer, so this prints without
  // asking.
  OnCommand(ID_FILE_PRINT_DIRECT, [this] {
    QPrinter printer;
    Print(printer);
  });
  OnCommand(ID_FILE_PRINT_PREVIEW, print);
}

CCrystalEditView::~CCrystalEditView() = default;

void CCrystalEditView::OnEditFind() {
  // A selection takes precedence over the last searched text. As a forward search starts behind
  // the selection, accepting it unchanged goes to the next occurrence.
  FindDialog find(this, false, IsSelection() ? GetSelectedText() : m_findText);
  if (find.dialog.exec() != QDialog::Accepted) return;
  if (!FindText(find.what->text(), find.matchCase->isChecked(), find.wholeWord->isChecked(), false))
    gui::prompter().MessageBox(this, QStringLiteral("Cannot find the string '%1'.").arg(find.what->text()),
                               QString(), MB_OK | MB_ICONINFORMATION);
}

void CCrystalEditView::OnEditReplace() {
  FindDialog replace(this, true, IsSelection() ? GetSelectedText() : m_findText);
  if (replace.dialog.exec() != QDialog::Accepted) return;
  ReplaceAll(replace.what->text(), replace.with->text(), replace.matchCase->isChecked());
}

int CCrystalEditView::ReplaceAll(const QString& text, const QString& replacement, bool matchCase) {
  if (text.isEmpty() || GetReadOnly()) return 0;
  QTextDocument* document = m_edit->document();
  QTextDocument::FindFlags flags;
  if (matchCase) flags |= QTextDocument::FindCaseSensitively;
  QTextCursor edit(document);
  // Edit blocks count for the whole document, so the insertions made through the other cursor,
  // found, also join this single undo step.
  edit.beginEditBlock();
  int count = 0;
  // Starts at the top, wherever the caret is, and never wraps. After insertText the cursor stands
  // behind the replacement, so inserted text is not searched again: "a" to "aa" in "aba" gives
  // "aabaa" with count 2, and the loop ends.
  for (QTextCursor found = document->find(text, 0, flags); !found.isNull();
       found = document->find(text, found, flags)) {
    found.insertText(replacement);
    ++count;
  }
  edit.endEditBlock();
  return count;
}

bool CCrystalEditView::PrintToPdf(const QString& path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setPageSize(QPageSize(QPageSize::A4));
  Print(printer);
  // Print returns no result, so the outcome is judged by the file's size.
  return QFileInfo(path).size() > 0;
}
