/*
 * Watches the whole application for signs that the user has left an in-place editor, and then
 * sends a message asking for the edit to end, with 1 to accept and 0 to cancel. Hooks enter their
 * editor in the map of one shared event filter, which exists as long as there are hooks. The hook
 * itself neither hides nor stores anything; the receiver does that and unregisters.
 */
#include "viewparts/msghook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <map>

#include "guitoolkit/qtwindowtarget.h"

namespace {

constexpr UINT kEndEdit = 0x0400 + 10;

/// The process's editors in progress and the filter that watches for the user leaving them.
class HookFilter final : public QObject {
 public:
  std::map<QWidget*, CMsgHook*> editors;

  /// The editor of w: the first registered one on w or its parents.
  CMsgHook* EditorOf(QWidget* w) const {
    // Walking up the parents makes the inner widgets of a composite editor count as the editor.
    for (; w; w = w->parentWidget())
      if (auto it = editors.find(w); it != editors.end()) return it->second;
    return nullptr;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::FocusOut:
        if (CMsgHook* hook = EditorOf(widget); hook && !hook->DropDownOpen()) {
          QWidget* now = QApplication::focusWidget();
          // Focus moving to a child of the editor does not end the edit, but having no focus
          // widget at all does.
          if (!now || (now != hook->Editor() && !hook->Editor()->isAncestorOf(now))) hook->End(1);
        }
        break;
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) break;
        if (CMsgHook* hook = EditorOf(widget); hook && !hook->DropDownOpen()) {
          hook->End(key == Qt::Key_Escape ? 0 : 1);
          // The key is consumed, so Enter or Escape ends the edit without also reaching the
          // widget.
          return true;
        }
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::Wheel:
        if (EditorOf(widget)) break;
        {
          // Collected first, because the receiver may unregister its hook while handling the
          // message, which would erase from the map during the loop.
          std::vector<CMsgHook*> ending;
          for (auto& [editor, hook] : editors)
            if (!hook->DropDownOpen()) ending.push_back(hook);
          for (CMsgHook* hook : ending) hook->End(1);
        }
        break;
      default:
        break;
    }
    return false;  // the event always goes on
  }
};

HookFilter* g_filter = nullptr;
int g_hooks = 0;

}  // namespace

// The filter is installed on the application object, which therefore has to exist before the first
// hook.
CMsgHook::CMsgHook() {
  if (g_hooks++ == 0) {
    g_filter = new HookFilter;  // lives until the last record goes
    qApp->installEventFilter(g_filter);
  }
}

CMsgHook::~CMsgHook() {
  Unregister();
  if (--g_hooks == 0) {
    delete g_filter;
    g_filter = nullptr;
  }
}

int CMsgHook::Register(QWidget* editor, QWidget* list, HWND notify) {
  if (!editor || !list) return 0;
  // An earlier editor is dropped without an end message.
  Unregister();
  m_editor = editor;
  m_list = list;
  m_notify = notify;
  g_filter->editors[editor] = this;
  // An editor destroyed from elsewhere leaves the map at once, so no dangling key remains.
  m_gone = QObject::connect(editor, &QObject::destroyed, [this] { Unregister(); });
  return 1;
}

int CMsgHook::Unregister() {
  if (!m_editor) return 0;
  QObject::disconnect(m_gone);
  if (g_filter) {
    auto it = g_filter->editors.find(m_editor);
    // Another hook may have registered the same editor since; its entry has to stay.
    if (it != g_filter->editors.end() && it->second == this) g_filter->editors.erase(it);
  }
  m_editor = nullptr;
  return 1;
}

bool CMsgHook::DropDownOpen() const {
  if (!m_editor) return false;
  // An open drop-down is a separate window although it is a child of the editor, so using it must
  // not count as leaving.
  for (QWidget* child : m_editor->findChildren<QWidget*>())
    if (child->isWindow() && child->isVisible()) return true;
  return false;
}

void CMsgHook::End(int accept) const {
  HWND target = m_notify ? m_notify : gui::HandleOf(m_list);
  ::SendMessage(target, kEndEdit, WPARAM(accept), 0);
}
