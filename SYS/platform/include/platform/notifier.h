#pragma once

#include "platform/export.h"

/// Where engines send the texts that the design shows in message boxes. The GUI installs its own
/// notifier; the default one writes to the standard error stream.
class TALVEX_EXPORT INotifier {
 public:
  virtual ~INotifier() = default;
  /// Shows text with a caption (caption may be NULL).
  virtual void Notify(const char* text, const char* caption) = 0;
};

namespace notifier {

/// Installs the process-wide notifier; NULL restores the default. Returns the previous one.
TALVEX_EXPORT INotifier* Install(INotifier* notifier);

/// Hands a text to the installed notifier.
TALVEX_EXPORT void Show(const char* text, const char* caption = nullptr);

}  // namespace notifier
