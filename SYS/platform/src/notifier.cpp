/*
 * Holds one process-wide pointer that Install swaps and Show reads, both atomically. The pointer
 * is not owned, so a notifier must outlive its installation and any Show still using it.
 */
#include "platform/notifier.h"

#include <atomic>
#include <cstdio>

namespace {

class StderrNotifier final : public INotifier {
 public:
  void Notify(const char* text, const char* caption) override {
    if (caption && *caption)
      std::fprintf(stderr, "%s: %s\n", caption, text ? text : "");
    else
      std::fprintf(stderr, "%s\n", text ? text : "");
  }
};

StderrNotifier defaultNotifier;
std::atomic<INotifier*> installed{&defaultNotifier};

}  // namespace

namespace notifier {

INotifier* Install(INotifier* notifier) {
  INotifier* previous = installed.exchange(notifier ? notifier : &defaultNotifier);
  // The default is reported as null, which Install accepts to restore it.
  return previous == &defaultNotifier ? nullptr : previous;
}

void Show(const char* text, const char* caption) { installed.load()->Notify(text, caption); }

}  // namespace notifier
