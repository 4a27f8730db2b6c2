/*
 * Edits one number on behalf of the dump control and reports to it what the user wants done. Key
 * presses become DCM_ commands that go through NotifyParent to the parent with the current value,
 * while printable characters pass the model's filter before they are inserted. Each text change is
 * validated again, and the result both picks the colours and decides whether commands other than
 * cancel get through.
 */
#include "duopane/numedit.h"

#include <QKeyEvent>

#include "guitoolkit/colors.h"

CPPNumEdit::CPPNumEdit(CPPDumpCtrl* parent, int id)
    : QLineEdit(parent),
      m_parent(parent),
      m_id(id),
      m_colours{gui::GetSysColor(COLOR_WINDOWTEXT), gui::GetSysColor(COLOR_WINDOW), 0xFFFFFF, 0x0000FF} {
  setAlignment(Qt::AlignCenter);
  setFrame(false);
  connect(this, &QLineEdit::textChanged, this, [this] {
    m_valid = m_model.IsValid(text().toStdString());
    Recolour();
  });
  Recolour();
}

// The -1 for other keys means "no command" to keyPressEvent, which asks here only while Ctrl is
// held.
int FieldSwitchOfKey(int key) {
  switch (key) {
    case Qt::Key_H:
      return DCM_HEX_FIELD;
    case Qt::Key_D:
      return DCM_DEC_FIELD;
    case Qt::Key_B:
      return DCM_BIN_FIELD;
    case Qt::Key_O:
      return DCM_OCT_FIELD;
    case Qt::Key_A:
      return DCM_ASCII_FIELD;
    default:
      return -1;
  }
}

void CPPNumEdit::SetValue(uint32_t value, int kind, int range, uint32_t minimum, uint32_t maximum) {
  setText(QString::fromStdString(m_model.SetValue(value, kind, range, minimum, maximum)));
}

void CPPNumEdit::SetEditColor(int index, COLORREF colour, bool redraw) {
  if (index < 0 || index > 3) return;
  m_colours[index] = colour;
  Recolour();
  if (redraw) update();
}

void CPPNumEdit::Recolour() {
  QPalette palette = this->palette();
  // Entries 0 and 1 are text and background for valid input, 2 and 3 for invalid. A COLORREF holds
  // red in its low byte, so the default 0x0000FF background is red.
  palette.setColor(QPalette::Text, gui::fromColorRef(m_colours[m_valid ? 0 : 2]));
  palette.setColor(QPalette::Base, gui::fromColorRef(m_colours[m_valid ? 1 : 3]));
  setPalette(palette);
}

void CPPNumEdit::NotifyParent(int command) {
  if (command > DCM_ASCII_FIELD || command < 0) return;
  if (command != DCM_CANCEL && !IsValid()) return;
  // The chain relies on the numeric order of the commands: the field switches start at
  // DCM_HEX_FIELD and end at DCM_ASCII_FIELD, and what is left below them counts as a move.
  uint32_t code = command == DCM_CANCEL     ? NEN_CANCEL
                  : command == DCM_ENTER    ? NEN_ENTER
                  : command < DCM_HEX_FIELD ? NEN_MOVE
                                            : NEN_FIELD;
  NumEditNotify record{{this, m_id, code}, command, GetValue()};
  // No member may be touched after this call, which is why both key handlers return straight after
  // NotifyParent.
  m_parent->OnEditorNotify(record);  // may delete this editor
}

bool CPPNumEdit::event(QEvent* event) {
  // Tab and Shift+Tab move between fields instead of the focus chain.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt uses Tab for the focus chain before keyPressEvent would see it, so it is caught here.
    // Shift+Tab usually arrives as Key_Backtab.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      NotifyParent(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier) ? DCM_NEXT_FIELD
                                                                                        : DCM_PREV_FIELD);
      return true;
    }
  }
  return QLineEdit::event(event);
}

void CPPNumEdit::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool none = !hasSelectedText();
  int command = -1;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      command = DCM_ENTER;
      break;
    case Qt::Key_Escape:
      command = DCM_CANCEL;
      break;
    case Qt::Key_PageUp:
      command = DCM_PAGE_UP;
      break;
    case Qt::Key_PageDown:
      command = DCM_PAGE_DOWN;
      break;
    case Qt::Key_Up:
      command = DCM_UP;
      break;
    case Qt::Key_Down:
      command = DCM_DOWN;
      break;
    case Qt::Key_End:
      command = ctrl ? DCM_ROW_END : -1;
      break;
    case Qt::Key_Home:
      command = ctrl ? DCM_ROW_START : -1;
      break;
    case Qt::Key_Left:
      // Left leaves the field only from position 0 with nothing selected; otherwise QLineEdit
      // moves the cursor. Right mirrors this at the end of the text.
      command = ctrl || (none && cursorPosition() == 0) ? DCM_PREV : -1;
      break;
    case Qt::Key_Right:
      command = ctrl || (none && cursorPosition() >= text().size()) ? DCM_NEXT : -1;
      break;
    default:
      command = ctrl ? FieldSwitchOfKey(event->key()) : -1;
      break;
  }
  if (command >= 0) {
    NotifyParent(command);
    return;
  }
  const QString typed = event->text();
  // Printable ASCII ends here even when the filter answers 0, so a refused character is swallowed.
  // Backspace and other control characters fall through to QLineEdit.
  if (typed.size() == 1 && typed[0].unicode() >= 0x20 && typed[0].unicode() < 0x7F) {
    char ch = m_model.FilterChar(char(typed[0].unicode()), int(text().size()), hasSelectedText());
    if (ch) insert(QString(QChar(ch)));
    return;
  }
  QLineEdit::keyPressEvent(event);
}
