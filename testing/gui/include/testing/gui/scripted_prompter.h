#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "guitoolkit/prompter.h"

namespace testing_support {

/// A prompter that answers from a script and writes every question and its answer into a log, one
/// line each, for example:
///   message "Talvex" "Save changes to s1?" -> 6
///   open "Open" -> /tmp/a.session
///   menu -> 32827
/// Each question takes the next answer of its kind. A message box with only an OK button needs no
/// answer. A question without an answer, or with one it cannot take (a button the box has not, a
/// disabled or missing menu item), gets the cancelling answer and is logged with "(unscripted)" or
/// "(refused)". Installed for the object's life.
class ScriptedPrompter final : public Prompter {
 public:
  ScriptedPrompter();
  ~ScriptedPrompter() override;
  ScriptedPrompter(const ScriptedPrompter&) = delete;
  ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

  void AnswerMessage(int button) { m_messages.push_back(button); }
  /// A path for the next open or save dialog (empty: cancel).
  void AnswerFile(const QString& path) { m_files.push_back(path); }
  void AnswerFolder(const QString& path) { m_folders.push_back(path); }
  void AnswerColor(COLORREF colour) { m_colours.push_back(colour); }
  /// The command id to choose in the next popup menu (0: dismiss).
  void AnswerMenu(UINT id) { m_menus.push_back(id); }
  /// Runs with each popup menu while it is shown, before it is answered (to look at it).
  void OnMenuShown(std::function<void(QMenu*)> look) { m_lookAtMenu = std::move(look); }

  const QStringList& log() const { return m_log; }
  /// Answers not used yet, of every kind.
  size_t PendingAnswers() const;

  int MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type) override;
  QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter) override;
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter) override;
  QString FolderName(QWidget* parent, const QString& caption, const QString& folder) override;
  bool ChooseColor(QWidget* parent, COLORREF& colour) override;
  UINT TrackPopupMenu(QMenu* menu, const QPoint& globalPos) override;

 private:
  QString NextFile(const char* kind, const QString& caption);

  Prompter* m_previous;
  std::deque<int> m_messages;
  std::deque<QString> m_files, m_folders;
  std::deque<COLORREF> m_colours;
  std::deque<UINT> m_menus;
  std::function<void(QMenu*)> m_lookAtMenu;
  QStringList m_log;
};

/// The items of a menu, one line each: "<id> <text>", with " [disabled]" and " [checked]" where they
/// apply; separators as "-", submenus as "> <title>" followed by their items indented by two blanks.
QStringList DescribeMenu(const QMenu* menu);

}  // namespace testing_support
