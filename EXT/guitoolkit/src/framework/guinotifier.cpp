/*
 * Shows notifications as message boxes on the GUI thread, and is the installed notifier from its
 * construction until its destructor puts the previous one back.
 */
#include "guitoolkit/guinotifier.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include "guitoolkit/prompter.h"

GuiNotifier::GuiNotifier() : m_previous(notifier::Install(this)) {}

GuiNotifier::~GuiNotifier() { notifier::Install(m_previous); }

void GuiNotifier::Notify(const char* text, const char* caption) {
  // The texts are copied because a queued call runs after Notify has returned, when the caller's
  // pointers may no longer be valid.
  auto show = [text = QString::fromUtf8(text ? text : ""),
               caption = QString::fromUtf8(caption ? caption : "")] {
    gui::prompter().MessageBox(QApplication::activeWindow(), text, caption, MB_OK);
  };
  if (QThread::currentThread() == qApp->thread())
    show();
  else
    QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
}
