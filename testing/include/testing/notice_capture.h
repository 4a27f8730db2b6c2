#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/notifier.h"

namespace testing_support {

/// Collects the texts handed to the process-wide notifier while it lives (the caption, when
/// given, as "caption: text"), and puts the earlier notifier back when it ends.
class NoticeCapture final : public INotifier {
 public:
  NoticeCapture() : m_previous(notifier::Install(this)) {}
  ~NoticeCapture() override { notifier::Install(m_previous); }
  NoticeCapture(const NoticeCapture&) = delete;
  NoticeCapture& operator=(const NoticeCapture&) = delete;

  void Notify(const char* text, const char* caption) override {
    std::string line = caption && *caption ? std::string(caption) + ": " : std::string();
    line += text ? text : "";
    std::lock_guard lock(m_lock);
    m_texts.push_back(std::move(line));
  }

  /// The texts so far, oldest first.
  std::vector<std::string> Texts() const {
    std::lock_guard lock(m_lock);
    return m_texts;
  }

 private:
  INotifier* m_previous;  // NULL for the default notifier
  mutable std::mutex m_lock;
  std::vector<std::string> m_texts;
};

}  // namespace testing_support
