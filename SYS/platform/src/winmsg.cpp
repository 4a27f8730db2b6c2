#include "platform/winmsg.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// One registered window. Calls into the target are serialised by its own lock, so that
// Unregister can wait for a running call; the lock is recursive because a handler may post or
// send to its own window.
struct Entry {
  WindowTarget* target;
  std::recursive_mutex callLock;
  bool alive = true;  // guarded by callLock
};

class Registry {
 public:
  HWND Add(WindowTarget* target) {
    auto entry = std::make_shared<Entry>();
    entry->target = target;
    std::lock_guard lock(mutex_);
    uintptr_t id = ++lastId_;
    entries_.emplace(id, std::move(entry));
    return reinterpret_cast<HWND>(id);
  }

  std::shared_ptr<Entry> Find(HWND window) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(reinterpret_cast<uintptr_t>(window));
    return it == entries_.end() ? nullptr : it->second;
  }

  std::shared_ptr<Entry> Remove(HWND window) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(reinterpret_cast<uintptr_t>(window));
    if (it == entries_.end()) return nullptr;
    auto entry = std::move(it->second);
    entries_.erase(it);
    return entry;
  }

 private:
  std::mutex mutex_;
  uintptr_t lastId_ = 0;  // guarded by mutex_
  std::unordered_map<uintptr_t, std::shared_ptr<Entry>> entries_;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

namespace winmsg {

HWND Register(WindowTarget* target) { return target ? registry().Add(target) : nullptr; }

void Unregister(HWND window) {
  if (auto entry = registry().Remove(window)) {
    std::lock_guard lock(entry->callLock);
    entry->alive = false;
  }
}

bool IsWindow(HWND window) { return registry().Find(window) != nullptr; }

}  // namespace winmsg

bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto entry = registry().Find(window);
  if (!entry) return false;
  std::lock_guard lock(entry->callLock);
  if (!entry->alive) return false;
  entry->target->OnPost(msg, wParam, lParam);
  return true;
}

LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto entry = registry().Find(window);
  if (!entry) return 0;
  std::lock_guard lock(entry->callLock);
  if (!entry->alive) return 0;
  return entry->target->OnSend(msg, wParam, lParam);
}
