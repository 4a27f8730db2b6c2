#pragma once

#include <cstdint>

#include "platform/export.h"

/// The window-message layer: windows are opaque handles in a registry; messages carry a fixed
/// number and two pointer-sized parameters. A message to a closed or unknown handle is dropped.
struct HWND__;
using HWND = HWND__*;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

/// What a registered window implements.
class TALVEX_EXPORT WindowTarget {
 public:
  virtual ~WindowTarget() = default;
  /// A sent message: handled before SendMessage returns, called on the sender's thread; the result
  /// is SendMessage's result. A window that lives on another thread runs it there and waits. No
  /// lock of the layer is held, so calls from several threads may run at once.
  virtual LRESULT OnSend(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  /// A posted message, called on the poster's thread (several at once, as for OnSend); a window
  /// that lives on another thread queues it for that thread in arrival order.
  virtual void OnPost(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

namespace winmsg {

/// Registers a target and gives its handle; handles are never reused.
TALVEX_EXPORT HWND Register(WindowTarget* target);
/// Removes the handle; when this returns no call into its target is running on another thread or
/// will start (a target may unregister itself from inside its own handler).
TALVEX_EXPORT void Unregister(HWND window);
/// True while the handle is registered.
TALVEX_EXPORT bool IsWindow(HWND window);

}  // namespace winmsg

/// Hands msg to the window's OnPost; false (the message dropped) for a closed or unknown handle.
TALVEX_EXPORT bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
/// Calls the window's OnSend and returns its result; 0 for a closed or unknown handle.
TALVEX_EXPORT LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
