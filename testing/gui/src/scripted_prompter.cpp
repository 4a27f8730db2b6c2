/*
 * Answers message boxes, file and folder dialogs, colour choices and popup menus from queues of
 * prepared answers, one queue for each kind. While an object lives it is the installed prompter; a
 * question takes the front answer of its queue and logs one line with what was asked and answered.
 * With nothing queued the question is cancelled and marked unscripted, except for a box with a
 * single button. Boxes and menus refuse an answer that is not among their choices.
 */
#include "testing/gui/scripted_prompter.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace testing_support {

namespace {

// The buttons a box of type has, and the one that cancels it.
std::vector<int> ButtonsOf(UINT type) {
  // The mask drops the icon and default-button flags, so MB_YESNO | MB_ICONWARNING still selects
  // the MB_YESNO case.
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

// The order of the search decides: Yes/No/Cancel gives IDCANCEL although IDNO is there too, Yes/No
// gives IDNO, and a lone OK falls through to the front. buttons must not be empty.
int CancellingButton(const std::vector<int>& buttons) {
  for (int button : {IDCANCEL, IDNO, IDABORT})
    if (std::find(buttons.begin(), buttons.end(), button) != buttons.end()) return button;
  return buttons.front();
}

// Calls itself for a submenu with two more spaces of indent, so an item inside one reads "  12
// Copy [disabled]" below its "> Edit" line.
void Describe(const QMenu* menu, const QString& indent, QStringList& lines) {
  for (const QAction* action : menu->actions()) {
    if (!action->isVisible()) continue;
    if (action->isSeparator()) {
      lines << indent + "-";
    } else if (action->menu()) {
      lines << indent + "> " + action->text();
      Describe(action->menu(), indent + "  ", lines);
    } else {
      QString line = indent + QString::number(gui::CommandOf(action)) + " " + action->text();
      if (!action->isEnabled()) line += " [disabled]";
      if (action->isChecked()) line += " [checked]";
      lines << line;
    }
  }
}

QAction* FindEnabledItem(QMenu* menu, UINT id) {
  for (QAction* action : menu->actions()) {
    if (QMenu* sub = action->menu()) {
      if (QAction* found = FindEnabledItem(sub, id)) return found;
    } else if (action->isVisible() && action->isEnabled() && gui::CommandOf(action) == id) {
      return action;
    }
  }
  return nullptr;
}

}  // namespace

// Keeps the prompter installed before, for the destructor to put back; nested objects must
// therefore end in reverse order of creation.
ScriptedPrompter::ScriptedPrompter() : m_previous(gui::InstallPrompter(this)) {}

ScriptedPrompter::~ScriptedPrompter() { gui::InstallPrompter(m_previous); }

size_t ScriptedPrompter::PendingAnswers() const {
  return m_messages.size() + m_files.size() + m_folders.size() + m_colours.size() + m_menus.size();
}

int ScriptedPrompter::MessageBox(QWidget*, const QString& text, const QString& caption, UINT type) {
  auto buttons = ButtonsOf(type);
  QString line = QStringLiteral("message \"%1\" \"%2\" -> ")
                     .arg(caption.isEmpty() ? QApplication::applicationName() : caption, text);
  // A plain notice needs no script, but with answers queued it takes the front one like other
  // boxes: a queued IDYES that meets an OK box is used up and refused, and IDOK is returned.
  if (buttons.size() == 1 && m_messages.empty()) {
    m_log << line + QString::number(buttons[0]);
    return buttons[0];
  }
  if (m_messages.empty()) {
    m_log << line + QString::number(CancellingButton(buttons)) + " (unscripted)";
    return CancellingButton(buttons);
  }
  int answer = m_messages.front();
  m_messages.pop_front();
  if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end()) {
    m_log << line + QString::number(CancellingButton(buttons)) + " (refused " + QString::number(answer) + ")";
    return CancellingButton(buttons);
  }
  m_log << line + QString::number(answer);
  return answer;
}

QString ScriptedPrompter::NextFile(const char* kind, const QString& caption) {
  QString line = QStringLiteral("%1 \"%2\" -> ").arg(QLatin1String(kind), caption);
  if (m_files.empty()) {
    m_log << line + "(unscripted)";
    return {};
  }
  QString path = m_files.front();
  m_files.pop_front();
  m_log << line + path;
  return path;
}

QString ScriptedPrompter::OpenFileName(QWidget*, const QString& caption, const QString&, const QString&) {
  return NextFile("open", caption);
}

QString ScriptedPrompter::SaveFileName(QWidget*, const QString& caption, const QString&, const QString&) {
  return NextFile("save", caption);
}

QString ScriptedPrompter::FolderName(QWidget*, const QString& caption, const QString&) {
  QString line = QStringLiteral("folder \"%1\" -> ").arg(caption);
  if (m_folders.empty()) {
    m_log << line + "(unscripted)";
    return {};
  }
  QString path = m_folders.front();
  m_folders.pop_front();
  m_log << line + path;
  return path;
}

bool ScriptedPrompter::ChooseColor(QWidget*, COLORREF& colour) {
  // Six hex digits padded with zeros, so the value 0xff is logged as 0000ff. The caller's colour
  // is overwritten only when an answer is queued.
  QString line = QStringLiteral("colour %1 -> ").arg(colour, 6, 16, QLatin1Char('0'));
  if (m_colours.empty()) {
    m_log << line + "(unscripted)";
    return false;
  }
  colour = m_colours.front();
  m_colours.pop_front();
  m_log << line + QStringLiteral("%1").arg(colour, 6, 16, QLatin1Char('0'));
  return true;
}

UINT ScriptedPrompter::TrackPopupMenu(QMenu* menu, const QPoint& globalPos) {
  // Shown for real, so that a look at it sees what a user would.
  menu->popup(globalPos);
  QCoreApplication::processEvents();
  if (m_lookAtMenu) m_lookAtMenu(menu);
  menu->hide();
  if (m_menus.empty()) {
    m_log << "menu -> 0 (unscripted)";
    return 0;
  }
  UINT id = m_menus.front();
  m_menus.pop_front();
  // An id of 0 stands for a menu closed without a choice and needs no matching item. A refused id
  // has already left the queue, so the next menu gets the answer after it.
  if (id != 0 && !FindEnabledItem(menu, id)) {
    m_log << QStringLiteral("menu -> 0 (refused %1)").arg(id);
    return 0;
  }
  m_log << QStringLiteral("menu -> %1").arg(id);
  return id;
}

QStringList DescribeMenu(const QMenu* menu) {
  QStringList lines;
  Describe(menu, QString(), lines);
  return lines;
}

}  // namespace testing_support
