/*
 * Walks a window through numbered steps and saves a picture after each. While the driver lives it
 * also watches the whole application's events and gives each modal dialog that opens the next
 * queued handler, if one is left.
 */
#include "testing/gui/walk_driver.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>

#include "testing/gui/shots.h"

namespace testing_support {

void SettleEvents() {
  for (int round = 0; round < 3; ++round) {
    QCoreApplication::processEvents();
    // processEvents leaves deleteLater requests made outside a running event loop pending, so they
    // are delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

WalkDriver::WalkDriver(QString walk, QWidget* window) : m_walk(std::move(walk)), m_window(window) {
  qApp->installEventFilter(this);
}

WalkDriver::~WalkDriver() { qApp->removeEventFilter(this); }

std::filesystem::path WalkDriver::Shoot(QWidget* widget, const QString& name) {
  auto path =
      SaveShot(widget, QStringLiteral("%1-%2-%3").arg(m_walk).arg(m_step, 2, 10, QLatin1Char('0')).arg(name));
  m_shots.push_back(path);
  return path;
}

std::filesystem::path WalkDriver::Step(const QString& name, const std::function<void()>& action) {
  // Counted before the action, so dialogs shot during it share the step's number.
  ++m_step;
  action();
  SettleEvents();
  return Shoot(m_window, name);
}

bool WalkDriver::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && !m_modalHandlers.empty()) {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (dialog && dialog->isWindow() && dialog->isModal()) {
      // The dialog is the timer's context: if it is destroyed first, its handler is dropped.
      auto handler = std::move(m_modalHandlers.front());
      m_modalHandlers.pop_front();
      // Once the dialog's own event loop runs, so that the handler may end it.
      QTimer::singleShot(0, dialog, [this, dialog, handler = std::move(handler)] {
        Shoot(dialog, dialog->windowTitle().isEmpty() ? QStringLiteral("dialog") : dialog->windowTitle());
        handler(dialog);
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace testing_support
