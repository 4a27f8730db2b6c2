#pragma once

#include "platform/export.h"
#include "platform/notifier.h"

/// Shows the engines' messages as message boxes through the prompter. A message from another thread
/// is queued to the GUI thread and its box shows there, so the engine thread never waits for the
/// user. Installed for the object's life (the previous notifier comes back afterwards).
class TALVEX_EXPORT GuiNotifier final : public INotifier {
 public:
  /// Installs itself; needs the application object.
  GuiNotifier();
  ~GuiNotifier() override;
  GuiNotifier(const GuiNotifier&) = delete;
  GuiNotifier& operator=(const GuiNotifier&) = delete;

  void Notify(const char* text, const char* caption) override;

 private:
  INotifier* m_previous;
};
