#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <filesystem>
#include <functional>
#include <vector>

class QDialog;
class QWidget;

namespace testing_support {

/// Walks a program's GUI in-process, step by step, and keeps a screenshot of the window after
/// every step (<walk>-<nn>-<step>.png under ShotsDir()). Prompts are answered by a
/// ScriptedPrompter; a modal dialog that a step opens is handed to the next handler given to
/// OnNextModal (after a screenshot of it), which fills it in and ends it.
class WalkDriver final : public QObject {
  Q_OBJECT

 public:
  WalkDriver(QString walk, QWidget* window);
  ~WalkDriver() override;

  /// The window the screenshots show from now on.
  void SetWindow(QWidget* window) { m_window = window; }

  /// Runs action, lets the events it caused run, and saves the screenshot; its path.
  std::filesystem::path Step(const QString& name, const std::function<void()>& action);
  /// The next modal dialog to open goes to handler.
  void OnNextModal(std::function<void(QDialog*)> handler) { m_modalHandlers.push_back(std::move(handler)); }

  const std::vector<std::filesystem::path>& shots() const { return m_shots; }
  /// Handlers given that no dialog has taken yet.
  size_t PendingModals() const { return m_modalHandlers.size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::filesystem::path Shoot(QWidget* widget, const QString& name);

  QString m_walk;
  QWidget* m_window;
  int m_step = 0;
  std::deque<std::function<void(QDialog*)>> m_modalHandlers;
  std::vector<std::filesystem::path> m_shots;
};

/// Runs the events that are due now, and deletes the objects whose deletion was deferred.
void SettleEvents();

}  // namespace testing_support
