#pragma once

#include <cstdint>

#include "platform/winmsg.h"

/// What the tree-list controls tell their notification window, and the handles callers pass. No Qt
/// here, so handlers in models can read it.

/// Pseudo items accepted as parent and insert position: the hidden root and the last position.
inline void* const TLI_ROOT = reinterpret_cast<void*>(uintptr_t(0xFFFF0001));
inline void* const TLI_LAST = reinterpret_cast<void*>(uintptr_t(0xFFFF0002));

/// The check mark in an item's state word.
constexpr unsigned TLIS_CHECKED = 0x10000;

/// Notification codes.
constexpr int TLN_SELCHANGED = -402;    ///< the selection moved to the item
constexpr int TLN_CHECKCLICK = -427;    ///< the item's check box was clicked; the mark is still the old one
constexpr int TLN_RCLICK = -430;        ///< right click; the record carries the click point
constexpr int TLN_VIEWTOGGLE = -431;    ///< the view toggle key (Ctrl+H)
constexpr int TLN_CHECKCHANGED = -500;  ///< a check mark changed
constexpr int TLN_EDITREQUEST = 5527;   ///< the user asks to edit the item (double click)

struct TreeListPoint {
  int x = 0;
  int y = 0;
};

/// The record in lParam of every notification; it is the sender's and valid during the send.
struct STreeListNotify {
  HWND hwndFrom = nullptr;
  UINT idFrom = 0;
  int code = 0;
  void* item = nullptr;
  const TreeListPoint* point = nullptr;  ///< the click point in the control's client area (TLN_RCLICK)
};
