/*
 * Paints and hit-tests diagram entities directly, without making them graphics items: the scene
 * stays empty and merely gives the view its scroll range. That range is the virtual size times the
 * zoom, so a change of either must go through UpdateSceneRect. The two mapping functions,
 * VirtualToScreen and ScreenToVirtual, combine zoom and scroll for both painting and mouse input.
 * Input selects an entity or changes the zoom, and the outcome goes out as synchronous messages,
 * whose handlers may call back into the editor.
 */
#include "stackcanvas/diagrameditor.h"

#include <QContextMenuEvent>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "guitoolkit/colors.h"
#include "guitoolkit/prompter.h"

namespace {

constexpr double kMinZoom = 0.05;
constexpr double kHitSlack = 3;  // pixels around an entity that still hit it
constexpr int kGridStep = 8;     // virtual pixels between grid points

// The virtual key of a Qt key: letters and digits keep their codes; the keys a diagram owner
// reacts to are mapped; anything else is passed as Qt has it.
WPARAM VirtualKey(int key) {
  switch (key) {
    case Qt::Key_Backspace:
      return 0x08;
    case Qt::Key_Tab:
      return 0x09;
    // Both Enter keys give the same code, so the receiver cannot tell them apart.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 0x0D;
    case Qt::Key_Escape:
      return 0x1B;
    case Qt::Key_Space:
      return 0x20;
    case Qt::Key_PageUp:
      return 0x21;
    case Qt::Key_PageDown:
      return 0x22;
    case Qt::Key_End:
      return 0x23;
    case Qt::Key_Home:
      return 0x24;
    case Qt::Key_Left:
      return 0x25;
    case Qt::Key_Up:
      return 0x26;
    case Qt::Key_Right:
      return 0x27;
    case Qt::Key_Down:
      return 0x28;
    case Qt::Key_Insert:
      return 0x2D;
    case Qt::Key_Delete:
      return 0x2E;
    default:
      return static_cast<WPARAM>(key);
  }
}

}  // namespace

// An index out of range gives null, so callers with an unchecked index must test the result.
CDiagramEntity* CDiagramEntityContainer::GetAt(int index) const {
  return index >= 0 && index < GetSize() ? m_objects[static_cast<size_t>(index)].get() : nullptr;
}

// A null entity is ignored. The parent is set before the entity is stored, since the entity finds
// its editor and zoom through it.
void CDiagramEntityContainer::Add(std::unique_ptr<CDiagramEntity> entity) {
  if (!entity) return;
  entity->SetParent(this);
  m_objects.push_back(std::move(entity));
}

CDiagramEditor::CDiagramEditor(QWidget* parent)
    : QGraphicsView(parent), CWnd(this), m_scene(std::make_unique<QGraphicsScene>()) {
  setScene(m_scene.get());
  // Keeps the virtual origin at the top left corner even when the scene is smaller than the
  // viewport.
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Paints only what is exposed, so that a virtual table is asked only for the rows on show.
  setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
  setFocusPolicy(Qt::StrongFocus);
  setTransformationAnchor(QGraphicsView::NoAnchor);
  UpdateSceneRect();
}

// The members, the scene among them, are destroyed before the base view, so the view lets go of
// the scene first.
CDiagramEditor::~CDiagramEditor() { setScene(nullptr); }

// Giving a widget a new parent hides it, so show comes last. With a null parent the present one
// stays.
bool CDiagramEditor::Create(uint32_t, const QRect& rect, QWidget* parent, CDiagramEntityContainer*) {
  if (parent) setParent(parent);
  setGeometry(rect);
  show();
  return true;
}

void CDiagramEditor::ShowGrid(bool show) {
  m_grid = show;
  viewport()->update();
}

void CDiagramEditor::SetBackgroundColor(COLORREF colour) {
  m_background = colour;
  viewport()->update();
}

void CDiagramEditor::SetScrollBarVisable(bool horizontal, bool vertical) {
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

// Destroys the entities, so pointers obtained from GetObject or GetSelectedObject are dangling
// afterwards.
void CDiagramEditor::DeleteAll() {
  m_objects.RemoveAll();
  viewport()->update();
}

void CDiagramEditor::AddObject(std::unique_ptr<CDiagramEntity> entity) {
  m_objects.Add(std::move(entity));
  viewport()->update();
}

CDiagramEntity* CDiagramEditor::GetSelectedObject() const {
  for (int i = 0; i < m_objects.GetSize(); ++i)
    if (m_objects.GetAt(i)->IsSelected()) return m_objects.GetAt(i);
  return nullptr;
}

int CDiagramEditor::GetSelectCount() const {
  int count = 0;
  for (int i = 0; i < m_objects.GetSize(); ++i) count += m_objects.GetAt(i)->IsSelected() ? 1 : 0;
  return count;
}

void CDiagramEditor::UnselectAll() {
  for (int i = 0; i < m_objects.GetSize(); ++i) m_objects.GetAt(i)->Select(false);
  viewport()->update();
}

// Negative sides become 0. Entities are neither moved nor clipped when the area shrinks.
void CDiagramEditor::SetVirtualSize(const QSizeF& size) {
  m_virtualSize = QSizeF(std::max(size.width(), 0.0), std::max(size.height(), 0.0));
  UpdateSceneRect();
}

void CDiagramEditor::UpdateSceneRect() {
  m_scene->setSceneRect(0, 0, m_virtualSize.width() * m_zoom, m_virtualSize.height() * m_zoom);
}

// The mapped scene origin carries the scroll offset: scrolled right by 40 at zoom 2, virtual x 100
// lands on 200 - 40 = 160.
QPointF CDiagramEditor::VirtualToScreen(QPointF point) const {
  // The view's own transform stays the identity: the scene is the zoomed virtual area.
  return mapFromScene(QPointF(0, 0)) + point * m_zoom;
}

// Edges are rounded separately, so entities that share a virtual edge also share it on screen.
// QRect includes its right and bottom pixels, hence the -1: x from 10 to 30 at zoom 1.5,
// unscrolled, gives pixels 15 to 44, a width of 30.
QRect CDiagramEditor::VirtualToScreen(const QRectF& rect) const {
  const QRectF r = rect.normalized();
  const QPointF topLeft = VirtualToScreen(r.topLeft()), bottomRight = VirtualToScreen(r.bottomRight());
  return QRect(QPoint(static_cast<int>(std::lround(topLeft.x())), static_cast<int>(std::lround(topLeft.y()))),
               QPoint(static_cast<int>(std::lround(bottomRight.x())) - 1,
                      static_cast<int>(std::lround(bottomRight.y())) - 1));
}

// The inverse of VirtualToScreen for points. The zoom starts at 1 and SetZoom holds it at 0.05 or
// more, so the divisor is never 0.
QPointF CDiagramEditor::ScreenToVirtual(QPointF point) const {
  return (point - QPointF(mapFromScene(QPointF(0, 0)))) / m_zoom;
}

void CDiagramEditor::HScrollTo(int position) { horizontalScrollBar()->setValue(position); }

void CDiagramEditor::SetZoom(double zoom) {
  zoom = std::max(zoom, kMinZoom);
  const double old = m_zoom;
  // Also ends a request below the minimum once the zoom is already 0.05, so no message is sent for
  // it.
  if (zoom == old) return;
  m_zoom = zoom;
  UpdateSceneRect();
  viewport()->update();
  // Sent last, so that a receiver reading the editor back finds the new zoom and scroll range.
  Notify(WM_EDITOR_ZOOMED, zoom > old ? kEditorZoomedIn : 0, reinterpret_cast<LPARAM>(this));
}

void CDiagramEditor::SetVirtualTableMode(bool on) {
  m_tableMode = on;
  viewport()->update();
}

// A row height of 0 switches the rows off even in table mode, and all objects are then drawn as
// entities.
void CDiagramEditor::SetOneMsgHeight(int leading, int rowHeight) {
  m_leading = std::max(leading, 0);
  m_rowHeight = std::max(rowHeight, 0);
  viewport()->update();
}

LRESULT CDiagramEditor::Notify(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return m_notify ? ::SendMessage(m_notify, msg, wParam, lParam) : 0;
}

LRESULT CDiagramEditor::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    // The command id is the low 16 bits of wParam. The editor's own command route gets the first
    // chance, and the message counts as handled either way.
    const UINT id = static_cast<UINT>(wParam & 0xFFFF);
    if (!commands::Execute(CommandRoute(), id)) Notify(WM_EDITOR_COMMAND, 0, static_cast<LPARAM>(id));
    return 0;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

// The check for a positive row height matches the one in drawForeground, so objects are not left
// out of both drawing paths.
int CDiagramEditor::DrawnObjectCount() const {
  return m_tableMode && m_rowHeight > 0 ? std::min(m_leading, m_objects.GetSize()) : m_objects.GetSize();
}

void CDiagramEditor::drawBackground(QPainter* painter, const QRectF&) {
  painter->save();
  // From here on the painter works in viewport pixels, which is what VirtualToScreen returns.
  painter->resetTransform();
  painter->fillRect(viewport()->rect(), gui::fromColorRef(m_background));
  if (m_grid) {
    painter->setPen(QColor(0xC0, 0xC0, 0xC0));
    const double step = kGridStep * m_zoom;
    // Below a zoom of 0.5 the points would be less than 4 pixels apart, so the grid is left out.
    if (step >= 4) {
      const QRect area = VirtualToScreen(QRectF(QPointF(0, 0), m_virtualSize));
      for (double x = area.left(); x <= area.right(); x += step)
        for (double y = area.top(); y <= area.bottom(); y += step) painter->drawPoint(QPointF(x, y));
    }
  }
  painter->restore();
}

void CDiagramEditor::drawForeground(QPainter* painter, const QRectF& exposedScene) {
  painter->save();
  painter->resetTransform();
  const QRectF exposedVirtual(exposedScene.topLeft() / m_zoom, exposedScene.size() / m_zoom);
  // The extra pixel on each side makes up for rounding, which could otherwise skip an entity at
  // the edge of the exposed strip.
  const QRect exposedScreen = VirtualToScreen(exposedVirtual).adjusted(-1, -1, 1, 1);
  const int count = DrawnObjectCount();
  for (int i = 0; i < count; ++i) {
    CDiagramEntity* entity = m_objects.GetAt(i);
    const QRect rect = VirtualToScreen(entity->GetRect());
    // A line's rectangle may be flat: grow it so that the test against the exposed area holds.
    if (!rect.adjusted(-kHitSlack, -kHitSlack, kHitSlack, kHitSlack).intersects(exposedScreen)) continue;
    // Each entity gets a saved painter, so the pen, brush or font it sets does not leak into the
    // next.
    painter->save();
    entity->Draw(*painter, rect);
    painter->restore();
    if (entity->IsSelected()) {
      painter->setPen(Qt::black);
      painter->setBrush(Qt::black);
      // Selection marks are small squares centred on the corners, so they reach slightly outside
      // the entity's rectangle.
      for (QPoint corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()})
        painter->drawRect(QRect(corner - QPoint(2, 2), QSize(4, 4)));
    }
  }
  if (m_tableMode && m_rowHeight > 0) DrawTableRows(*painter, exposedVirtual);
  painter->restore();
}

// Row n covers virtual y from n times the row height. With rows 20 high and y 45 to 95 exposed,
// rows 2 to 4 are asked for. Both ends are clamped to the rows that exist.
void CDiagramEditor::DrawTableRows(QPainter& painter, const QRectF& exposedVirtual) {
  const int rows = m_objects.GetSize() - DrawnObjectCount();
  if (rows <= 0) return;
  const int first = std::max(0, static_cast<int>(std::floor(exposedVirtual.top() / m_rowHeight)));
  const int last = std::min(rows - 1, static_cast<int>(std::floor(exposedVirtual.bottom() / m_rowHeight)));
  for (int row = first; row <= last; ++row) {
    // A fresh record for each row: fields the interested window does not fill stay 0 or empty
    // instead of keeping the previous row's values.
    _SDiagramDisplayInfo info;
    info.entity = m_objects.GetAt(m_leading + row);
    Notify(WM_EDITOR_GET_DISPLAY_INFO, 0, reinterpret_cast<LPARAM>(&info));
    CDiagramLine::DrawLine(painter, VirtualToScreen(QPointF(info.x1, info.y1)),
                           VirtualToScreen(QPointF(info.x2, info.y2)), info.kind, info.colour, info.label, 1,
                           6 * m_zoom, 0);
  }
}

// Searches backwards because later entities are painted over earlier ones. The slack is divided by
// the zoom to stay 3 pixels on screen: at zoom 0.5 it is 6 virtual units. Table rows are not
// searched.
CDiagramEntity* CDiagramEditor::EntityAt(QPoint point) const {
  const QPointF v = ScreenToVirtual(point);
  for (int i = DrawnObjectCount() - 1; i >= 0; --i)
    if (m_objects.GetAt(i)->HitTest(v, kHitSlack / m_zoom)) return m_objects.GetAt(i);
  return nullptr;
}

void CDiagramEditor::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  CDiagramEntity* entity = EntityAt(event->position().toPoint());
  // A left click on empty ground therefore clears the selection, without any message.
  UnselectAll();
  if (!entity) return;
  entity->Select(true);
  // The entity's message may rebuild the diagram, so nothing of the entity is used after it.
  const _SDiagramEntityAttachData data = entity->GetAttachedData();
  const UINT message = entity->SelectMeOnPoint(event->position().toPoint());
  // The editor's own window hears first, then the interested one, then the entity's own message
  // follows. All receive the local copy by address, valid just for the duration of the call.
  SendMessage(WM_EDITOR_ENTITY_SELECTED, 0, reinterpret_cast<LPARAM>(&data));
  Notify(WM_EDITOR_ENTITY_SELECTED, 0, reinterpret_cast<LPARAM>(&data));
  if (message) SendMessage(message, 0, 0);
  viewport()->update();
}

void CDiagramEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Notify(WM_EDITOR_DBLCLICKED, 0, 0);
}

void CDiagramEditor::contextMenuEvent(QContextMenuEvent* event) {
  if (CDiagramEntity* entity = EntityAt(event->pos())) {
    // A right click moves the selection too, but sends no WM_EDITOR_ENTITY_SELECTED.
    UnselectAll();
    entity->Select(true);
    viewport()->update();
    entity->ShowPopup(event->globalPos(), this);
    return;
  }
  if (!m_popup) return;
  if (QMenu* menu = m_popup->GetPopupMenu(this)) {
    // An id of 0 sends nothing; any other takes the same path through WindowProc as a regular
    // command.
    if (const UINT id = gui::prompter().TrackPopupMenu(menu, event->globalPos()))
      SendMessage(WM_COMMAND, id, 0);
  }
}

void CDiagramEditor::keyPressEvent(QKeyEvent* event) {
  Notify(WM_EDITOR_KEYDOWN, VirtualKey(event->key()), 0);
  QGraphicsView::keyPressEvent(event);
}

void CDiagramEditor::wheelEvent(QWheelEvent* event) {
  if (m_wheelMode == 1 || (event->modifiers() & Qt::ControlModifier)) {
    const int delta = event->angleDelta().y();
    // Just the sign of the wheel delta counts, so one event is one step whatever its size: from
    // 1.0 with factor 0.1 to 1.1 or 0.9.
    if (delta != 0) SetZoom(m_zoom + (delta > 0 ? m_zoomFactor : -m_zoomFactor));
    event->accept();
    return;
  }
  QGraphicsView::wheelEvent(event);
}

void CDiagramEditor::scrollContentsBy(int dx, int dy) {
  // The base class moves the contents first; the message then carries the absolute position, not
  // dx.
  QGraphicsView::scrollContentsBy(dx, dy);
  if (dx != 0) Notify(WM_EDITOR_HSCROLL, 0, horizontalScrollBar()->value());
}
