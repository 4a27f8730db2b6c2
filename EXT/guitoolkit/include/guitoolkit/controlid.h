#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include "platform/export.h"

namespace gui {

/// The object name that carries a control id: the id in decimal.
inline QString ControlName(int id) { return QString::number(id); }

/// Gives control the id, so that its dialog and tests find it by id.
TALVEX_EXPORT void SetControlId(QObject* control, int id);
/// The id of control, -1 when it has none.
TALVEX_EXPORT int ControlId(const QObject* control);

/// The descendant of parent with the control id, NULL when there is none of type T.
template <class T = QWidget>
T* FindControl(const QObject* parent, int id) {
  return parent->findChild<T*>(ControlName(id));
}

}  // namespace gui
