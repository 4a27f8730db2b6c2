#pragma once

#include <mutex>
#include <vector>

#include "platform/winmsg.h"

namespace testing_support {

/// One message as a window received it.
struct RecordedMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool sent;  ///< true for SendMessage, false for PostMessage
  bool operator==(const RecordedMessage&) const = default;
};

/// A window that records every message it gets; registered for its lifetime.
class RecordingWindow final : public WindowTarget {
 public:
  RecordingWindow() : handle_(winmsg::Register(this)) {}
  ~RecordingWindow() override { winmsg::Unregister(handle_); }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  HWND handle() const { return handle_; }
  /// What SendMessage returns from this window.
  void setSendResult(LRESULT result) {
    std::lock_guard lock(mutex_);
    sendResult_ = result;
  }
  /// A copy of what arrived so far, in arrival order.
  std::vector<RecordedMessage> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  LRESULT OnSend(UINT msg, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard lock(mutex_);
    messages_.push_back({msg, wParam, lParam, true});
    return sendResult_;
  }
  void OnPost(UINT msg, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard lock(mutex_);
    messages_.push_back({msg, wParam, lParam, false});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedMessage> messages_;
  LRESULT sendResult_ = 0;
  HWND handle_;
};

}  // namespace testing_support
