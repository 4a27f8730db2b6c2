#include "platform/winmsg.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// One registered window. No lock is held while the target runs: a target may hand a message to
// another thread and wait for it (a GUI window answering a worker's send on the GUI thread), and
// that thread must still be able to post to the same window. Unregister instead waits until no
// other thread is inside a call.
struct Entry {
  WindowTarget* target;
  std::mutex mutex;
  std::condition_variable callEnded;
  bool alive = true;                     // guarded by mutex
  std::vector<std::thread::id> callers;  // one element per running call; guarded by mutex
};

// Marks one call into an entry's target for its scope; entered() is false once the window closed.
class Call {
 public:
  explicit Call(Entry& entry) : m_entry(entry) {
    std::lock_guard lock(m_entry.mutex);
    m_entered = m_entry.alive;
    if (m_entered) m_entry.callers.push_back(std::this_thread::get_id());
  }
  ~Call() {
    if (!m_entered) return;
    std::lock_guard lock(m_entry.mutex);
    auto& callers = m_entry.callers;
    callers.erase(std::find(callers.begin(), callers.end(), std::this_thread::get_id()));
    m_entry.callEnded.notify_all();
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  bool entered() const { return m_entered; }

 private:
  Entry& m_entry;
  bool m_entered;
};

class Registry {
 public:
  HWND Add(WindowTarget* target) {
    auto entry = std::make_shared<Entry>();
    entry->target = target;
    std::lock_guard lock(m_mutex);
    uintptr_t id = ++m_lastId;
    m_entries.emplace(id, std::move(entry));
    return reinterpret_cast<HWND>(id);
  }

  std::shared_ptr<Entry> Find(HWND window) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(reinterpret_cast<uintptr_t>(window));
    return it == m_entries.end() ? nullptr : it->second;
  }

  std::shared_ptr<Entry> Remove(HWND window) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(reinterpret_cast<uintptr_t>(window));
    if (it == m_entries.end()) return nullptr;
    auto entry = std::move(it->second);
    m_entries.erase(it);
    return entry;
  }

 private:
  std::mutex m_mutex;
  uintptr_t m_lastId = 0;  // guarded by m_mutex
  std::unordered_map<uintptr_t, std::shared_ptr<Entry>> m_entries;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

namespace winmsg {

HWND Register(WindowTarget* target) { return target ? registry().Add(target) : nullptr; }

void Unregister(HWND window) {
  auto entry = registry().Remove(window);
  if (!entry) return;
  std::unique_lock lock(entry->mutex);
  entry->alive = false;
  // Calls on this thread are the caller's own handlers further up the stack.
  const auto self = std::this_thread::get_id();
  entry->callEnded.wait(lock, [&] {
    return std::all_of(entry->callers.begin(), entry->callers.end(), [&](auto id) { return id == self; });
  });
}

bool IsWindow(HWND window) { return registry().Find(window) != nullptr; }

}  // namespace winmsg

bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto entry = registry().Find(window);
  if (!entry) return false;
  Call call(*entry);
  if (!call.entered()) return false;
  entry->target->OnPost(msg, wParam, lParam);
  return true;
}

LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto entry = registry().Find(window);
  if (!entry) return 0;
  Call call(*entry);
  if (!call.entered()) return 0;
  return entry->target->OnSend(msg, wParam, lParam);
}
