/*
 * Turns mouse, keyboard, wheel and scroll bar input into actions on a dump of bytes, and edits one
 * cell at a time in a small field placed over it. The model works out cells, hits, selection and
 * scrolling; the widget holds the colours, font, scroll bar, menus and editor, and reports to a
 * notify window. Edited values are reported there and not written to the data here. Actions that
 * move or resize cells close the editor first, because its place was computed for the old layout.
 */
#include "duopane/dumpctrl.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include "duopane/numedit.h"
#include "guitoolkit/colors.h"
#include "guitoolkit/fonts.h"
#include "guitoolkit/newmenu.h"
#include "guitoolkit/qtwindowtarget.h"
#include "viewparts/resource_ids.h"

namespace {

constexpr int kEditorId = 1;
constexpr int kScrollBarId = 100;

// The items of the column menu and the column each one toggles.
constexpr std::pair<unsigned, uint32_t> kColumnItems[] = {
    {ID_DUMP_SHOW_HEX, DCS_HEX}, {ID_DUMP_SHOW_BIN, DCS_BIN}, {ID_DUMP_SHOW_ASCII, DCS_ASCII},
    {ID_DUMP_SHOW_OCT, DCS_OCT}, {ID_DUMP_SHOW_DEC, DCS_DEC}, {ID_DUMP_SHOW_ADDR, DCS_ADDRESS}};

// The order is that of the DCC_ indexes, by which Colour and SetColorEntry address the table.
std::array<COLORREF, DCC_COUNT> DefaultColours() {
  return {gui::GetSysColor(COLOR_WINDOWTEXT),
          gui::GetSysColor(COLOR_WINDOW),
          0x0000FF,
          0x000000,
          0x00FFFF,
          0xFFFFFF,
          0x0000FF,
          0xFFFF00,
          0x00B000,
          gui::GetSysColor(COLOR_BTNSHADOW),
          gui::GetSysColor(COLOR_BTNSHADOW),
          gui::GetSysColor(COLOR_BTNSHADOW)};
}

}  // namespace

CPPDumpCtrl::CPPDumpCtrl(QWidget* parent, int id) : QWidget(parent), m_model(this), m_id(id) {
  m_colours = DefaultColours();
  setFocusPolicy(Qt::StrongFocus);
  // Moves must arrive without a button held, for the hot cell and the tooltip.
  setMouseTracking(true);
  // Qt does not clear the background under this attribute, so painting has to cover the whole
  // area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_scrollBar = new QScrollBar(Qt::Vertical, this);
  m_scrollBar->setProperty("controlId", kScrollBarId);
  m_scrollBar->hide();
  connect(m_scrollBar, &QScrollBar::actionTriggered, this, &CPPDumpCtrl::Scroll);
  SetDataFontByName("Courier", 8, false, false, false, false, false);
}

CPPDumpCtrl::~CPPDumpCtrl() = default;

void CPPDumpCtrl::Metrics() {
  // Every character of the layout is c pixels wide: the font's advance is rounded to whole pixels
  // by letter spacing, so that digits lie exactly where the layout puts them.
  QFont font = m_font;
  QFontMetricsF exact(font);
  // An advance of 7.6 becomes 8, and the spacing below adds the missing 0.4 to each character.
  m_c = std::max(1, int(exact.horizontalAdvance(QLatin1Char('0')) + 0.5));
  font.setLetterSpacing(QFont::AbsoluteSpacing, m_c - exact.horizontalAdvance(QLatin1Char('0')));
  m_font = font;
  m_h = int(QFontMetrics(m_font).height() * 1.2);
}

void CPPDumpCtrl::SetData(int length, const uint8_t* bytes, const uint8_t* reference, bool redraw) {
  m_model.SetData(length, bytes, reference);
  Redraw(redraw);
}

COLORREF CPPDumpCtrl::SetColorEntry(int index, COLORREF colour, bool redraw) {
  // An index out of range changes nothing and returns 0, which is also the value of black.
  if (index < 0 || index >= DCC_COUNT) return 0;
  COLORREF previous = m_colours[size_t(index)];
  m_colours[size_t(index)] = colour;
  // The edit colours belong to an open editor, which numbers them from 0; BeginEdit hands the same
  // four to a new one.
  if (m_editor && index >= DCC_EDIT_TEXT && index <= DCC_INVALID_BACKGROUND)
    m_editor->SetEditColor(index - DCC_EDIT_TEXT, colour, redraw);
  else
    Redraw(redraw);
  return previous;
}

COLORREF CPPDumpCtrl::GetColorEntry(int index) const {
  return index >= 0 && index < DCC_COUNT ? m_colours[size_t(index)] : 0;
}

void CPPDumpCtrl::SetDefaultColorEntries(bool redraw) {
  m_colours = DefaultColours();
  Redraw(redraw);
}

QColor CPPDumpCtrl::Colour(int index) const {
  // A disabled control ignores the table and uses two system greys, hence the repaint in
  // changeEvent.
  if (!isEnabled())
    return gui::SysColor(index == DCC_BACKGROUND || index == DCC_SELECTION ? COLOR_BTNFACE : COLOR_BTNSHADOW);
  return gui::fromColorRef(m_colours[size_t(index)]);
}

void CPPDumpCtrl::ModifyStyleBits(uint32_t add, uint32_t remove, bool redraw) {
  m_model.ModifyStyle(add, remove);
  Redraw(redraw);
}

void CPPDumpCtrl::SetDataFont(const QFont& font, bool redraw) {
  // The editor has the old font and a rectangle from the old character size.
  CloseEditorWindow();
  m_font = font;
  Metrics();
  Redraw(redraw);
}

void CPPDumpCtrl::SetDataFontByName(const char* face, int points, bool bold, bool italic, bool underline,
                                    bool strikeOut, bool redraw) {
  QFont font = gui::PointFont(face, points);
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  font.setStrikeOut(strikeOut);
  SetDataFont(font, redraw);
}

void CPPDumpCtrl::SetBaseAddress(int base, bool redraw) {
  m_model.SetBaseAddress(base);
  Redraw(redraw);
}

void CPPDumpCtrl::SetSubstituteChar(uint8_t c, bool redraw) {
  m_model.SetSubstituteChar(c);
  Redraw(redraw);
}

void CPPDumpCtrl::SelectBits(int firstBit, int lastBit, bool ensureVisible, int lsbFirst) {
  m_model.SelectBits(firstBit, lastBit, ensureVisible, lsbFirst);
}

void CPPDumpCtrl::SetTopUnit(int unit, bool redraw) {
  if (m_model.SetTopUnit(unit)) Redraw(redraw);
}

void CPPDumpCtrl::GetSelectedUnits(int& first, int& last) const {
  first = m_model.SelFirst();
  last = m_model.SelLast();
}

void CPPDumpCtrl::SetReadOnly(bool readOnly) {
  // An address editor may stay open, since it moves the selection and changes no data.
  if (readOnly && m_editor && AreaKind(m_model.m_editArea) != DK_ADDRESS) CloseEditorWindow();
  ModifyStyleBits(readOnly ? DCS_READONLY : 0, readOnly ? 0 : DCS_READONLY, true);
}

void CPPDumpCtrl::SetRangeSelect(bool on) {
  ModifyStyleBits(on ? DCS_RANGE_SELECT : 0, on ? 0 : DCS_RANGE_SELECT, true);
  if (!on) {
    m_dragging = false;
    // A range left from before shrinks to its first unit.
    m_model.SelectUnit(m_model.SelFirst(), true);
  }
}

void CPPDumpCtrl::SetHotTrack(bool on, bool redraw) {
  if (m_model.ChangeStyleDirect(DCS_HOT_TRACK, on) && redraw) update();
}

void CPPDumpCtrl::SetTooltipFormat(const QString& format) { m_model.SetTooltipFormat(format.toStdString()); }

bool CPPDumpCtrl::SetContextMenu(unsigned menuId, bool redraw) {
  // Id 0 removes the host's menu, and a failed load leaves the control without one as well.
  m_hostMenu.reset();
  bool loaded = true;
  if (menuId != 0) {
    m_hostMenu = std::make_unique<CNewMenu>();
    loaded = m_hostMenu->LoadMenu(menuId);
    if (!loaded) m_hostMenu.reset();
  }
  Redraw(redraw);
  return loaded;
}

// The handle is taken now, so a later change of parent needs another call.
void CPPDumpCtrl::SetNotifyParent(bool on) { m_notifyWindow = on ? gui::HandleOf(parentWidget()) : nullptr; }

// The record is sent synchronously, so callers can build it on the stack. The header comes first
// in each record, and its address serves for the whole.
void CPPDumpCtrl::Notify(const DumpNotifyHeader& record) {
  if (m_notifyWindow) SendMessage(m_notifyWindow, WM_NOTIFY, WPARAM(m_id), reinterpret_cast<LPARAM>(&record));
}

void CPPDumpCtrl::TopChanged(int top) {
  DumpTopChanged record{{this, m_id, DCN_TOP_CHANGED}, top, 0};
  Notify(record.hdr);
}

int CPPDumpCtrl::HitTest(const QPoint& point, int& unit) {
  return m_model.HitTest(point.x(), point.y(), unit);
}

// --- editing

bool CPPDumpCtrl::CloseEditorWindow() {
  if (!m_editor) return false;
  // The editor may be the sender of the notification being handled: delete it later.
  CPPNumEdit* editor = m_editor.release();
  // m_editor is already null, so whatever the old editor still sends fails the sender check in
  // OnEditorNotify.
  editor->hide();
  editor->deleteLater();
  m_model.SetEditorOpen(false);
  return true;
}

bool CPPDumpCtrl::CloseEditor() { return CloseEditorWindow(); }

// A negative unit or area keeps the one stored in the model, so BeginEdit(-1, -1) opens the editor
// at the stored place.
void CPPDumpCtrl::BeginEdit(int unit, int area) {
  if (unit >= 0) m_model.m_editUnit = unit;
  if (area >= 0) m_model.m_editArea = area;
  const int editArea = m_model.m_editArea, editUnit = m_model.m_editUnit;
  if (editArea < 0 || editUnit < 0) return;
  const bool address = AreaKind(editArea) == DK_ADDRESS;
  if (m_model.ReadOnly() && !address) return;
  // Scroll first: the rectangle taken below depends on which rows are in view.
  if (IsColumnArea(editArea)) m_model.EnsureUnitVisible(editUnit);
  CloseEditorWindow();
  DumpRect cell = m_model.CellRect(editUnit, editArea);
  m_editor = std::make_unique<CPPNumEdit>(this, kEditorId);
  m_editor->setFont(m_font);
  m_editor->setGeometry(cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top);
  for (int i = 0; i < 4; ++i) m_editor->SetEditColor(i, m_colours[size_t(DCC_EDIT_TEXT + i)], false);
  // Indexed by the kind of the cell, so the order has to follow the DK_ values.
  static constexpr int kKinds[] = {0, NEK_HEX, NEK_HEX, NEK_DEC, NEK_BIN, NEK_OCT, NEK_CHAR};
  const int base = m_model.BaseAddress();
  // An address may run over the dump only: base 0x100 with 16 units allows 0x100 to 0x10F. For a
  // value, range 1 or 2 sets the bounds and the two zeros are ignored.
  if (address)
    m_editor->SetValue(uint32_t(editUnit + base), NEK_HEX, 0, uint32_t(base),
                       uint32_t(base + m_model.UnitCount() - 1));
  else
    m_editor->SetValue(m_model.ReadUnit(editUnit, false), kKinds[AreaKind(editArea)], m_model.Words() ? 2 : 1,
                       0, 0);
  m_model.SetEditorOpen(true);
  m_editor->show();
  m_editor->setFocus();
  // With everything selected the first key replaces the text; otherwise a text of full length
  // would refuse it.
  m_editor->selectAll();
}

// Returns false without an editor or with an invalid text, and then closes nothing. An unchanged
// text is accepted but not reported.
bool CPPDumpCtrl::ApplyEdit(uint32_t value, bool close) {
  if (!m_editor || !m_editor->IsValid()) return false;
  if (m_editor->IsChanged()) {
    if (AreaKind(m_model.m_editArea) == DK_ADDRESS) {
      // The typed address minus the base is the unit: 0x105 with base 0x100 selects unit 5.
      m_model.SelectUnit(int(value) - m_model.BaseAddress(), true);
    } else {
      DumpValueEdited record{{this, m_id, DCN_VALUE_EDITED}, m_model.m_editUnit, value};
      Notify(record.hdr);
    }
  }
  if (close) {
    CloseEditorWindow();
    update();
  }
  return true;
}

void CPPDumpCtrl::OnEditorNotify(const NumEditNotify& record) {
  if (record.hdr.from != m_editor.get()) return;
  switch (record.hdr.code) {
    case NEN_CANCEL:
      CloseEditorWindow();
      setFocus();
      break;
    case NEN_ENTER:
      ApplyEdit(record.value, true);
      setFocus();
      break;
    case NEN_MOVE:
      if (AreaKind(m_model.m_editArea) != DK_ADDRESS) MoveCaret(record.command, true, record.value);
      break;
    case NEN_FIELD:
      // The switch closes the editor without applying it, so text not yet confirmed is dropped.
      SwitchEditField(record.command, true);
      break;
    default:
      break;
  }
}

void CPPDumpCtrl::MoveCaret(int command, bool editing, uint32_t value) {
  if (editing)
    ApplyEdit(value, true);
  else
    CloseEditorWindow();
  m_model.MoveCaret(command);
  // The area stays the same, so the editor reappears in the same column at the unit moved to.
  if (editing) BeginEdit(m_model.SelFirst(), -1);
}

bool CPPDumpCtrl::SwitchEditField(int command, bool fromEditor) {
  // The field commands run in the same order as the kinds from DK_HEX on, so the distance from the
  // first command gives the kind.
  const int kind = command - DCM_HEX_FIELD + DK_HEX;
  if (m_model.ReadOnly() || kind < DK_HEX || kind > DK_ASCII || !(m_model.Style() & (KindBit(kind) << 8)))
    return false;
  if (m_editor && m_model.m_editArea == kind) return true;
  // From the editor the unit being edited is kept; from the keyboard the first selected unit is
  // taken.
  if (fromEditor)
    CloseEditorWindow();
  else
    m_model.m_editUnit = m_model.SelFirst();
  m_model.m_editArea = kind;
  update();
  BeginEdit(-1, -1);
  return true;
}

// --- input

void CPPDumpCtrl::MouseAt(const QPoint& point) {
  int unit = -1;
  m_model.m_hitArea = m_model.HitTest(point.x(), point.y(), unit);
  m_model.m_currentUnit = unit;
  // An empty rectangle means that no cell is under the pointer, which is what the other handlers
  // test.
  m_model.m_hot = m_model.m_hitArea < 0 ? DumpRect{} : m_model.CellRect(unit, m_model.m_hitArea);
  if (m_dragging && !m_model.m_hot.IsEmpty() && IsValueColumn(m_model.m_hitArea) && unit >= 0) {
    // The anchor stays put while the other end follows the pointer, in either direction: anchor 10
    // and unit 7 select 7 to 10.
    int anchor = m_model.Anchor();
    if (m_model.SetUnitSelection(std::min(anchor, unit), std::max(anchor, unit))) update();
  }
  // The tooltip follows the value columns only.
  if (unit < 0 || !IsValueColumn(m_model.m_hitArea) || m_model.TooltipFormat().empty()) {
    m_model.m_tooltipUnit = -1;
    setToolTip({});
  } else if (unit != m_model.m_tooltipUnit) {
    // The unit is remembered so that the text is built once for each unit entered, not on each
    // move.
    m_model.m_tooltipUnit = unit;
    setToolTip(QString::fromStdString(m_model.FormatTooltip(unit)));
  }
  update();
}

void CPPDumpCtrl::mouseMoveEvent(QMouseEvent* event) { MouseAt(event->position().toPoint()); }

void CPPDumpCtrl::leaveEvent(QEvent*) {
  m_model.m_hot = {};
  update();
}

void CPPDumpCtrl::mousePressEvent(QMouseEvent* event) {
  m_model.m_tooltipUnit = -1;
  if (event->button() == Qt::RightButton && m_hostMenu) HostMenu(event->position().toPoint());
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  MouseAt(event->position().toPoint());
  if (!m_model.m_hot.IsEmpty() && IsValueColumn(m_model.m_hitArea)) {
    CloseEditorWindow();
    m_model.SelectUnit(m_model.m_currentUnit, true);
    // Dragging starts only when the style allows ranges; otherwise a press selects a single unit.
    m_dragging = m_model.Shows(DCS_RANGE_SELECT);
  }
  setFocus();
}

// The host's menu opens over a value cell before the control's own menu (which the button's
// context-menu event opens next); its command goes to the notify window.
void CPPDumpCtrl::HostMenu(const QPoint& point) {
  MouseAt(point);
  if (m_model.m_hot.IsEmpty() || !IsValueColumn(m_model.m_hitArea)) return;
  DumpContextMenu record{
      {this, m_id, DCN_CONTEXT_MENU}, m_hostMenu->GetSubMenu(0), m_model.m_hitArea, m_model.m_currentUnit};
  // The host is told before the menu opens, so it can still change the items.
  Notify(record.hdr);
  if (!m_hostMenu) return;  // the host removed its menu while told
  // A result of 0 means nothing was chosen. The command is posted, so it runs after this handler
  // has returned.
  if (UINT command = m_hostMenu->TrackPopupMenu(0, mapToGlobal(point)); command != 0 && m_notifyWindow)
    PostMessage(m_notifyWindow, WM_COMMAND, WPARAM(command), 0);
  MouseAt(point);
}

void CPPDumpCtrl::mouseReleaseEvent(QMouseEvent*) {
  // A drag that ends on one unit is not reported as a range.
  if (m_dragging && m_model.SelFirst() != m_model.SelLast()) Notify({this, m_id, DCN_RANGE_SELECTED});
  m_dragging = false;
}

void CPPDumpCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  MouseAt(event->position().toPoint());
  const int area = m_model.m_hitArea;
  bool closed = false;
  if (m_editor) {
    // A double click outside the cells leaves the open editor alone and gives it the focus back.
    if (m_model.m_hot.IsEmpty()) {
      m_editor->setFocus();
      return;
    }
    bool addressEdit = AreaKind(m_model.m_editArea) == DK_ADDRESS;
    // A value is applied before the editor goes; a typed address is dropped.
    if (!addressEdit) ApplyEdit(m_editor->GetValue(), false);
    closed = CloseEditorWindow();
    if (addressEdit) update();
  }
  const bool mayEdit = !m_model.m_hot.IsEmpty() && (!m_model.ReadOnly() || AreaKind(area) == DK_ADDRESS);
  if (IsValueColumn(area) && m_model.m_currentUnit >= 0) m_model.SelectUnit(m_model.m_currentUnit, true);
  if (mayEdit) {
    // The address column edits the unit under the pointer and other cells the first selected unit.
    // The -1 keeps the former edit unit, when an editor was just closed and the target lies
    // outside the columns.
    int unit = AreaKind(area) == DK_ADDRESS && IsColumnArea(area) ? m_model.m_currentUnit
               : (!closed || IsColumnArea(area))                  ? m_model.SelFirst()
                                                                  : -1;
    BeginEdit(unit, area);
  }
}

// One row for each event, whatever the size of the angle.
void CPPDumpCtrl::wheelEvent(QWheelEvent* event) {
  Scroll(event->angleDelta().y() < 0 ? QAbstractSlider::SliderSingleStepAdd
                                     : QAbstractSlider::SliderSingleStepSub);
}

void CPPDumpCtrl::Scroll(int action) {
  // An editor in a column would be left behind by its row; one outside the columns does not
  // scroll.
  if (m_editor && IsColumnArea(m_model.m_editArea)) CloseEditorWindow();
  // Positions count rows, so page sizes are divided by this; the lower limit of 1 avoids dividing
  // by zero.
  const int n = std::max(m_model.UnitsPerLine(), 1);
  int p = m_scrollBar->value();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      --p;
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      ++p;
      break;
    case QAbstractSlider::SliderPageStepSub:
      p -= m_model.PageUnits() / n;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      p += m_model.PageUnits() / n;
      break;
    case QAbstractSlider::SliderMove:
      p = m_scrollBar->sliderPosition();
      break;
    case QAbstractSlider::SliderToMinimum:
      p = m_scrollBar->minimum();
      break;
    case QAbstractSlider::SliderToMaximum:
      p = m_scrollBar->maximum();
      break;
    default:
      break;
  }
  p = std::clamp(p, m_scrollBar->minimum(), m_scrollBar->maximum());
  // Qt copies the slider position into the value after actionTriggered, so both must hold p.
  // Blocking the signals keeps these calls from entering Scroll again.
  QSignalBlocker block(m_scrollBar);
  m_scrollBar->setValue(p);
  m_scrollBar->setSliderPosition(p);
  if (m_model.SetTopRow(p)) {
    update();
    TopChanged(m_model.TopUnit());
    // The cells have moved under a pointer that may be still, so the hot cell and tooltip are
    // looked up anew.
    MouseAt(mapFromGlobal(QCursor::pos()));
  }
}

void CPPDumpCtrl::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  int command = -1;
  switch (event->key()) {
    case Qt::Key_PageUp:
      command = DCM_PAGE_UP;
      break;
    case Qt::Key_PageDown:
      command = DCM_PAGE_DOWN;
      break;
    case Qt::Key_End:
      command = ctrl ? DCM_LAST : DCM_ROW_END;
      break;
    case Qt::Key_Home:
      command = ctrl ? DCM_FIRST : DCM_ROW_START;
      break;
    case Qt::Key_Left:
      command = DCM_PREV;
      break;
    case Qt::Key_Right:
      command = DCM_NEXT;
      break;
    case Qt::Key_Up:
      command = DCM_UP;
      break;
    case Qt::Key_Down:
      command = DCM_DOWN;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!m_editor) {
        m_model.m_editUnit = m_model.SelFirst();
        int area = m_model.StepArea(DA_COLUMN | DK_ADDRESS, true);
        // Starts at the area after the address column. If that one's kind is not shown, or the
        // step led back, the address itself is edited.
        m_model.m_editArea = (m_model.Style() & KindBit(AreaKind(area))) && area != (DA_COLUMN | DK_ADDRESS)
                                 ? area
                                 : DA_COLUMN | DK_ADDRESS;
        BeginEdit(-1, -1);
      }
      return;
    default:
      command = ctrl ? FieldSwitchOfKey(event->key()) : -1;
      break;
  }
  // The field commands have the higher numbers, so they are tested before the moves. -1 leaves the
  // key to the base class.
  if (command >= DCM_HEX_FIELD) {
    SwitchEditField(command, false);
  } else if (command >= 0) {
    MoveCaret(command, false, 0);
  } else {
    QWidget::keyPressEvent(event);
  }
}

void CPPDumpCtrl::ToggleColumn(unsigned command) {
  for (auto [item, bit] : kColumnItems)
    if (item == command) SetStyleBits(m_model.Style() ^ bit, true);
}

void CPPDumpCtrl::contextMenuEvent(QContextMenuEvent* event) {
  CNewMenu menu;
  if (!menu.LoadMenu(IDR_DUMP_CONTEXT)) return;
  menu.LoadTrueColorToolBar(128, 16, 164, 165);
  for (auto [command, bit] : kColumnItems) menu.CheckMenuItem(command, m_model.Shows(bit));
  ToggleColumn(menu.TrackPopupMenu(0, event->globalPos()));
}

void CPPDumpCtrl::focusInEvent(QFocusEvent*) {
  m_focused = true;
  update();
}

void CPPDumpCtrl::focusOutEvent(QFocusEvent*) {
  m_focused = false;
  update();
}

void CPPDumpCtrl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

void CPPDumpCtrl::resizeEvent(QResizeEvent* event) {
  // The editor's rectangle was computed for the old size, so it is closed and any text not applied
  // is dropped.
  CloseEditorWindow();
  QWidget::resizeEvent(event);
}
