#pragma once

#include <QLineEdit>

#include "duopane/dumpctrl.h"
#include "duopane/numeditmodel.h"
#include "platform/export.h"

/// What the editor tells the dump control: a command (0 cancel, 1 enter, 2..13 moves, 14..18 field
/// switches) and the text's value.
struct NumEditNotify {
  DumpNotifyHeader hdr;
  int command;
  uint32_t value;
};

/// The field switch that Ctrl with key asks for (H, D, B, O, A: hex to character), -1 for none.
int FieldSwitchOfKey(int key);

/// The one-line editor the dump control puts over a cell to change a value or type an address.
class TALVEX_EXPORT CPPNumEdit : public QLineEdit {
  Q_OBJECT
 public:
  CPPNumEdit(CPPDumpCtrl* parent, int id);

  void SetValue(uint32_t value, int kind, int range, uint32_t minimum, uint32_t maximum);
  uint32_t GetValue() const { return m_model.GetValue(text().toStdString()); }
  bool IsValid() const { return m_valid; }
  bool IsChanged() const { return m_model.IsChanged(text().toStdString()); }
  /// 0 valid text, 1 valid background, 2 invalid text, 3 invalid background.
  void SetEditColor(int index, COLORREF colour, bool redraw);
  /// Sends command to the dump control; commands other than cancel wait for a valid value.
  void NotifyParent(int command);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Recolour();

  CPPDumpCtrl* m_parent;
  int m_id;
  NumEditModel m_model;
  bool m_valid = true;
  COLORREF m_colours[4];
};
