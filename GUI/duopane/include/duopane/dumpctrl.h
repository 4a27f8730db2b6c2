#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "duopane/dumpmodel.h"
#include "guitoolkit/wintypes.h"
#include "platform/export.h"

class QMenu;
class QScrollBar;
class CNewMenu;
class CPPNumEdit;
struct NumEditNotify;

/// The header every notification record of the dump control and of its editor begins with.
struct DumpNotifyHeader {
  const QWidget* from;  ///< the control, or the editor
  int id;
  uint32_t code;
};
struct DumpValueEdited {
  DumpNotifyHeader hdr;
  int unit;
  uint32_t value;
};
struct DumpTopChanged {
  DumpNotifyHeader hdr;
  int top;
  int zero;
};

struct DumpContextMenu {
  DumpNotifyHeader hdr;
  QMenu* menu;  ///< the first popup of the host menu, about to open
  int hitArea;
  int currentUnit;
};

/// The byte view: rows of units in up to six columns, a value panel and a title row, painted
/// from a DumpModel; the bit selection marked in the binary column; an in-place editor. The
/// notifications go to the notify window as WM_NOTIFY (wParam the control's id, lParam the record,
/// which lives only while the message is handled).
class TALVEX_EXPORT CPPDumpCtrl : public QWidget, private DumpModelEvents {
  Q_OBJECT
 public:
  explicit CPPDumpCtrl(QWidget* parent = nullptr, int id = 0);
  ~CPPDumpCtrl() override;

  void SetData(int length, const uint8_t* bytes, const uint8_t* reference, bool redraw);
  COLORREF SetColorEntry(int index, COLORREF colour, bool redraw);
  COLORREF GetColorEntry(int index) const;
  void SetDefaultColorEntries(bool redraw);
  uint32_t GetStyleBits() const { return m_model.Style(); }
  void SetStyleBits(uint32_t bits, bool redraw) { ModifyStyleBits(bits, ~0u, redraw); }
  void SetDefaultStyleBits(bool redraw) { SetStyleBits(DCS_DEFAULT, redraw); }
  void ModifyStyleBits(uint32_t add, uint32_t remove, bool redraw);
  void SetDataFont(const QFont& font, bool redraw);
  void SetDataFontByName(const char* face, int points, bool bold, bool italic, bool underline, bool strikeOut,
                         bool redraw);
  void SetBaseAddress(int base, bool redraw);
  void SetSubstituteChar(uint8_t c, bool redraw);
  void SelectBits(int firstBit, int lastBit, bool ensureVisible, int lsbFirst);
  bool EnsureUnitVisible(int unit) { return m_model.EnsureUnitVisible(unit); }
  void SetTopUnit(int unit, bool redraw);
  int GetTopUnit() const { return m_model.TopUnit(); }
  void GetSelectedUnits(int& first, int& last) const;
  bool IsUnitSelected(int unit) const { return m_model.IsUnitSelected(unit); }
  uint32_t ReadUnit(int unit, bool reference, int order, int size) const {
    return m_model.ReadUnit(unit, reference, order, size);
  }
  void SetReadOnly(bool readOnly);
  bool IsReadOnly() const { return m_model.ReadOnly(); }
  void SetRangeSelect(bool on);
  bool IsRangeSelect() const { return m_model.Shows(DCS_RANGE_SELECT); }
  void SetHotTrack(bool on, bool redraw);
  bool IsHotTrack() const { return m_model.Shows(DCS_HOT_TRACK); }
  /// The menu resource whose first popup opens over the value columns before the control's own
  /// menu, its command posted to the notify window; 0 removes it. False when no module has it.
  bool SetContextMenu(unsigned menuId, bool redraw);
  /// The notify window becomes the parent's window (or none).
  void SetNotifyParent(bool on);
  void SetNotifyWindow(HWND window) { m_notifyWindow = window; }
  bool HasNotifyWindow() const { return m_notifyWindow != nullptr; }
  void SetTooltipFormat(const QString& format);

  /// The area under a point of the client area and its unit.
  int HitTest(const QPoint& point, int& unit);
  int GetCurrentUnit() { return m_model.CurrentUnit(); }
  void MoveCaret(int command, bool editing, uint32_t value);
  bool SwitchEditField(int command, bool fromEditor);
  void BeginEdit(int unit, int area);
  bool ApplyEdit(uint32_t value, bool close);
  bool CloseEditor();
  CPPNumEdit* Editor() const { return m_editor.get(); }
  /// The editor's notifications (told apart from the control's own by their sender).
  void OnEditorNotify(const NumEditNotify& record);

  const DumpModel& Model() const { return m_model; }
  QScrollBar* ScrollBar() const { return m_scrollBar; }
  QColor Colour(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void EditorMustClose() override { CloseEditorWindow(); }
  void Invalidate() override { update(); }
  void TopChanged(int top) override;
  bool CloseEditorWindow();
  void Scroll(int action);
  void MouseAt(const QPoint& point);
  void ToggleColumn(unsigned command);
  void Redraw(bool redraw) {
    if (redraw) update();
  }
  void Metrics();
  void Notify(const DumpNotifyHeader& record);
  void HostMenu(const QPoint& point);

  // Declared before the model, which calls back into the control while it is made.
  std::unique_ptr<CPPNumEdit> m_editor;
  HWND m_notifyWindow = nullptr;
  std::unique_ptr<CNewMenu> m_hostMenu;
  DumpModel m_model;
  int m_id;
  std::array<COLORREF, DCC_COUNT> m_colours{};
  QFont m_font;
  int m_c = 8, m_h = 16;
  bool m_dragging = false;
  bool m_focused = false;
  QScrollBar* m_scrollBar = nullptr;
};
