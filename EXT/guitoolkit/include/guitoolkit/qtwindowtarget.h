#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

#include "guitoolkit/wintypes.h"
#include "platform/export.h"

class QWidget;

/// Ties a widget to a window handle of the window-message layer for the target's life. Every
/// message runs the handler on the widget's (the GUI) thread:
/// - a send from the GUI thread runs at once; a send from another thread is queued to the GUI
///   thread and the sender waits for the result (the GUI thread therefore waits for workers only
///   inside an event loop, see gui::WaitInEventLoop);
/// - a post becomes an event: posts keep their order, run in any event loop of the GUI thread
///   (also a nested one of a modal dialog), and are dropped when the target goes away.
/// The target is a child of the widget; a widget class may also own it and delete it earlier.
class TALVEX_EXPORT QtWindowTarget final : public QObject, public WindowTarget {
  Q_OBJECT

 public:
  using Handler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;
  using BufferRelease = void (*)(LPARAM lParam);

  /// Registers a new handle for widget; handler runs every message that reaches it.
  QtWindowTarget(QWidget* widget, Handler handler);
  /// Closes the handle: queued posts are dropped (their owned buffers freed), waiting senders get 0.
  ~QtWindowTarget() override;

  HWND hwnd() const { return m_hwnd; }
  QWidget* widget() const;

  /// Declares that the lParam of msg is a buffer this window owns: release frees it after the
  /// handler ran, and also when a post of msg is dropped with the window.
  void OwnLParam(UINT msg, BufferRelease release);

  /// The target bound to widget, NULL when it has none.
  static QtWindowTarget* Of(const QWidget* widget);

  LRESULT OnSend(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnPost(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  bool event(QEvent* event) override;

 private:
  BufferRelease ReleaseOf(UINT msg) const;  // caller holds m_mutex
  LRESULT Run(UINT msg, WPARAM wParam, LPARAM lParam, BufferRelease release);

  Handler m_handler;
  HWND m_hwnd = nullptr;
  mutable std::mutex m_mutex;  // guards the two members below; taken on any thread
  bool m_closing = false;      // set when the destructor starts: nothing more is queued
  std::map<UINT, BufferRelease> m_ownedLParams;
};

namespace gui {

/// The handle of widget's window target, NULL when it has none.
TALVEX_EXPORT HWND HandleOf(const QWidget* widget);

/// Sends msg to every descendant of parent that has a window handle, depth first, children in
/// their order; not to parent itself. A window closed by an earlier handler is skipped.
TALVEX_EXPORT void SendMessageToDescendants(QWidget* parent, UINT msg, WPARAM wParam, LPARAM lParam);

/// Runs the GUI thread's event loop until done() returns true (polled every few milliseconds), so
/// that a worker the GUI thread waits for can still send to its windows.
TALVEX_EXPORT void WaitInEventLoop(const std::function<bool()>& done);

/// Posts a heap copy of text in lParam (free it with ReleaseText; receivers declare it with
/// QtWindowTarget::OwnLParam(msg, gui::ReleaseText)); frees the copy when the post fails.
TALVEX_EXPORT bool PostText(HWND window, UINT msg, WPARAM wParam, std::string_view text);
/// Frees a text made by PostText; lParam 0 is ignored.
TALVEX_EXPORT void ReleaseText(LPARAM lParam);

}  // namespace gui
