#include "guitoolkit/qtwindowtarget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <memory>
#include <vector>

#include "guitoolkit/crossthreadsend.h"

namespace {

const QEvent::Type kPostEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kSendEvent = QEvent::Type(QEvent::registerEventType());

// A posted message. An event that is deleted without being delivered (its window went away)
// frees the buffer its window owns.
class PostEvent final : public QEvent {
 public:
  PostEvent(UINT msg, WPARAM wParam, LPARAM lParam, QtWindowTarget::BufferRelease release)
      : QEvent(kPostEvent), m_msg(msg), m_wParam(wParam), m_lParam(lParam), m_release(release) {}
  ~PostEvent() override {
    if (m_release) m_release(m_lParam);
  }
  // Hands the buffer over to the delivery.
  QtWindowTarget::BufferRelease TakeRelease() { return std::exchange(m_release, nullptr); }

  const UINT m_msg;
  const WPARAM m_wParam;
  const LPARAM m_lParam;

 private:
  QtWindowTarget::BufferRelease m_release;
};

// A message sent from another thread; deleting the event undelivered answers the sender with 0.
class SendEvent final : public QEvent {
 public:
  explicit SendEvent(std::shared_ptr<CrossThreadSend> call) : QEvent(kSendEvent), m_call(std::move(call)) {}
  ~SendEvent() override { m_call->Drop(); }
  const std::shared_ptr<CrossThreadSend> m_call;
};

}  // namespace

QtWindowTarget::QtWindowTarget(QWidget* widget, Handler handler)
    : QObject(widget), m_handler(std::move(handler)) {
  m_hwnd = winmsg::Register(this);
}

QtWindowTarget::~QtWindowTarget() {
  {
    std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  // Every event queued for this target was queued before m_closing was set. Removing them frees
  // the owned buffers of the posts and answers the waiting senders, so that Unregister, which
  // waits for calls running on other threads, does not wait for a sender waiting for us.
  QCoreApplication::removePostedEvents(this);
  winmsg::Unregister(m_hwnd);
}

QWidget* QtWindowTarget::widget() const { return static_cast<QWidget*>(parent()); }

void QtWindowTarget::OwnLParam(UINT msg, BufferRelease release) {
  std::lock_guard lock(m_mutex);
  m_ownedLParams[msg] = release;
}

QtWindowTarget::BufferRelease QtWindowTarget::ReleaseOf(UINT msg) const {
  auto it = m_ownedLParams.find(msg);
  return it == m_ownedLParams.end() ? nullptr : it->second;
}

QtWindowTarget* QtWindowTarget::Of(const QWidget* widget) {
  return widget ? widget->findChild<QtWindowTarget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

LRESULT QtWindowTarget::Run(UINT msg, WPARAM wParam, LPARAM lParam, BufferRelease release) {
  // The handler may delete the widget and with it this target: nothing of this is used after it.
  Handler handler = m_handler;
  LRESULT result = handler(msg, wParam, lParam);
  if (release) release(lParam);
  return result;
}

LRESULT QtWindowTarget::OnSend(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (QThread::currentThread() == thread()) {
    BufferRelease release;
    {
      std::lock_guard lock(m_mutex);
      release = ReleaseOf(msg);
    }
    return Run(msg, wParam, lParam, release);
  }
  auto call = std::make_shared<CrossThreadSend>(msg, wParam, lParam);
  {
    std::lock_guard lock(m_mutex);
    if (m_closing) return 0;
    QCoreApplication::postEvent(this, new SendEvent(call));
  }
  return call->Wait();
}

void QtWindowTarget::OnPost(UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(m_mutex);
  BufferRelease release = ReleaseOf(msg);
  if (m_closing) {
    if (release) release(lParam);
    return;
  }
  QCoreApplication::postEvent(this, new PostEvent(msg, wParam, lParam, release));
}

bool QtWindowTarget::event(QEvent* event) {
  if (event->type() == kPostEvent) {
    auto* post = static_cast<PostEvent*>(event);
    Run(post->m_msg, post->m_wParam, post->m_lParam, post->TakeRelease());
    return true;
  }
  if (event->type() == kSendEvent) {
    auto call = static_cast<SendEvent*>(event)->m_call;
    BufferRelease release;
    {
      std::lock_guard lock(m_mutex);
      release = ReleaseOf(call->m_msg);
    }
    call->Answer(Run(call->m_msg, call->m_wParam, call->m_lParam, release));
    return true;
  }
  return QObject::event(event);
}

namespace gui {

HWND HandleOf(const QWidget* widget) {
  auto* target = QtWindowTarget::Of(widget);
  return target ? target->hwnd() : nullptr;
}

namespace {

void CollectDescendants(const QObject* parent, std::vector<HWND>& handles) {
  for (QObject* child : parent->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget) continue;
    if (HWND handle = HandleOf(widget)) handles.push_back(handle);
    CollectDescendants(widget, handles);
  }
}

}  // namespace

void SendMessageToDescendants(QWidget* parent, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Handles, not widgets: a handler may delete windows further down the list.
  std::vector<HWND> handles;
  CollectDescendants(parent, handles);
  for (HWND handle : handles) ::SendMessage(handle, msg, wParam, lParam);
}

void WaitInEventLoop(const std::function<bool()>& done) {
  if (done()) return;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(2);
  loop.exec();
}

bool PostText(HWND window, UINT msg, WPARAM wParam, std::string_view text) {
  auto* copy = new char[text.size() + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  if (::PostMessage(window, msg, wParam, reinterpret_cast<LPARAM>(copy))) return true;
  delete[] copy;
  return false;
}

void ReleaseText(LPARAM lParam) { delete[] reinterpret_cast<char*>(lParam); }

}  // namespace gui
