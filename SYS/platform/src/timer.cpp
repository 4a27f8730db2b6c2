#include "platform/timer.h"

#include <algorithm>
#include <utility>

std::shared_ptr<TimerService> TimerService::Default() {
  // Shared with every timer, so a timer deleted by an object that outlives this static (another
  // singleton made earlier) still finds its queue.
  static const std::shared_ptr<TimerService> service = std::make_shared<TimerService>();
  return service;
}

TimerService::TimerService() : thread_([this] { Loop(); }) {}

TimerService::~TimerService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

TimerService::TimerId TimerService::Create(std::chrono::milliseconds due, std::chrono::milliseconds period,
                                           Callback callback) {
  if (!callback) return 0;
  auto shared = std::make_shared<const Callback>(std::move(callback));
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return 0;
    id = nextId_++;
    timers_.emplace(id, Entry{Clock::now() + std::max(due, std::chrono::milliseconds(0)),
                              std::max(period, std::chrono::milliseconds(0)), std::move(shared)});
  }
  wake_.notify_all();
  return id;
}

bool TimerService::Delete(TimerId id) {
  if (id == 0) return false;
  std::unique_lock lock(mutex_);
  const bool found = timers_.erase(id) > 0;
  // A callback that deletes its own timer must not wait for itself to return.
  if (std::this_thread::get_id() != thread_.get_id()) finished_.wait(lock, [&] { return running_ != id; });
  return found;
}

void TimerService::Loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto due = std::min_element(timers_.begin(), timers_.end(),
                                [](const auto& a, const auto& b) { return a.second.next < b.second.next; });
    const Clock::time_point now = Clock::now();
    if (now < due->second.next) {
      // A copy: the entry may be deleted while the loop waits, and the wait reads its deadline
      // again when it wakes.
      const Clock::time_point next = due->second.next;
      wake_.wait_until(lock, next);
      continue;
    }

    const TimerId id = due->first;
    std::shared_ptr<const Callback> callback = due->second.callback;
    if (due->second.period == Clock::duration::zero()) {
      timers_.erase(due);
    } else {
      // Expiries missed while the queue was busy are not made up in a burst.
      due->second.next += due->second.period;
      if (due->second.next <= now) due->second.next = now + due->second.period;
    }

    running_ = id;
    lock.unlock();
    (*callback)();
    callback.reset();
    lock.lock();
    running_ = 0;
    finished_.notify_all();
  }
}

Timer::Timer(std::shared_ptr<TimerService> service, std::chrono::milliseconds due,
             std::chrono::milliseconds period, TimerService::Callback callback) {
  if (service == nullptr) return;
  id_ = service->Create(due, period, std::move(callback));
  if (id_ != 0) service_ = std::move(service);
}

Timer::Timer(Timer&& other) noexcept
    : service_(std::move(other.service_)), id_(std::exchange(other.id_, 0)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    Stop();
    service_ = std::move(other.service_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void Timer::Stop() {
  if (id_ != 0) service_->Delete(id_);
  id_ = 0;
  service_.reset();
}
