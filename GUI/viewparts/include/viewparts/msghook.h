#pragma once

#include <QObject>

#include "platform/export.h"
#include "platform/winmsg.h"

class QWidget;

/// The record of one in-place editor in the application-wide editor hook. While at least one record
/// exists an event filter watches every window of the GUI thread; it ends the edit of a registered
/// editor (message WM_USER + 10 with the accept flag, to the notification window or else the list)
/// on Enter (accept) or Escape (cancel) in the editor, when the focus leaves it, and on a click,
/// wheel or scroll in a window without an editor; never while the editor's own popup is open.
class TALVEX_EXPORT CMsgHook {
 public:
  CMsgHook();
  ~CMsgHook();
  CMsgHook(const CMsgHook&) = delete;
  CMsgHook& operator=(const CMsgHook&) = delete;

  /// 0 when a window is missing; else 1 after entering the record afresh.
  int Register(QWidget* editor, QWidget* list, HWND notify = nullptr);
  /// 1 when the record was registered (it is not any more), else 0.
  int Unregister();

  QWidget* Editor() const { return m_editor; }
  /// Sends the end message with accept.
  void End(int accept) const;
  /// True while a popup of the editor (a combo's list, a calendar) is shown.
  bool DropDownOpen() const;

 private:
  QWidget* m_editor = nullptr;
  QWidget* m_list = nullptr;
  HWND m_notify = nullptr;
  QMetaObject::Connection m_gone;
};
