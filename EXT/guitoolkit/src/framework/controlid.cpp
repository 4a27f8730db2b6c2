/*
 * Keeps a control's numeric id in its object name; a name that is no number reads back as -1.
 */
#include "guitoolkit/controlid.h"

namespace gui {

void SetControlId(QObject* control, int id) { control->setObjectName(ControlName(id)); }

int ControlId(const QObject* control) {
  bool ok = false;
  int id = control->objectName().toInt(&ok);
  return ok ? id : -1;
}

}  // namespace gui
