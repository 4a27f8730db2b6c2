#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QSizeF>
#include <memory>
#include <vector>

#include "guitoolkit/wnd.h"
#include "stackcanvas/diagramentity.h"
#include "stackcanvas/editormessages.h"

class QGraphicsScene;

/// What the interested window says of one row of a virtual table (WM_EDITOR_GET_DISPLAY_INFO):
/// the row's line in virtual coordinates, its label, colour and line kind (as CDiagramLine's).
struct _SDiagramDisplayInfo {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // out
  QString label;                       // out
  CDiagramEntity* entity = nullptr;    // in: the row's entity
  COLORREF colour = 0;                 // out
  int kind = 0;                        // out
};

enum _eDgmEditorMode { DGM_MODE_NORMAL = 0, DGM_MODE_READONLY = 1 };

/// The objects of one diagram, in insertion order; owns them.
class TALVEX_EXPORT CDiagramEntityContainer {
 public:
  explicit CDiagramEntityContainer(CDiagramEditor* editor) : m_editor(editor) {}
  CDiagramEditor* GetEditor() const { return m_editor; }
  int GetSize() const { return static_cast<int>(m_objects.size()); }
  CDiagramEntity* GetAt(int index) const;
  void Add(std::unique_ptr<CDiagramEntity> entity);
  void RemoveAll() { m_objects.clear(); }

 private:
  CDiagramEditor* m_editor;
  std::vector<std::unique_ptr<CDiagramEntity>> m_objects;
};

/// The diagram editor: entities placed in a virtual area (its size at zoom 1) and shown zoomed and
/// scrolled. A left click selects the topmost entity under the cursor (telling the interested
/// window and the editor's own window with WM_EDITOR_ENTITY_SELECTED) and sends the message its
/// SelectMeOnPoint gives to the editor's own window; a right click shows the entity's popup or the
/// background menu; Ctrl with the wheel zooms. In virtual-table mode the objects after the leading
/// ones are rows of one height whose look the interested window gives, asked only for the rows
/// being painted.
class TALVEX_EXPORT CDiagramEditor : public QGraphicsView, public CWnd {
  Q_OBJECT

 public:
  explicit CDiagramEditor(QWidget* parent = nullptr);
  ~CDiagramEditor() override;

  /// Shows the editor as a child of parent with geometry rect (style and container are not used:
  /// the editor always has its own container).
  virtual bool Create(uint32_t style, const QRect& rect, QWidget* parent,
                      CDiagramEntityContainer* container = nullptr);

  void ShowGrid(bool show);
  void SetSnapToGrid(bool snap) { m_snap = snap; }
  void SetBackgroundColor(COLORREF colour);
  COLORREF GetBackgroundColor() const { return m_background; }
  /// With restraints on, entities cannot be moved out of the virtual area.
  void SetRestraints(bool on) { m_restraints = on; }
  void SetMode(_eDgmEditorMode mode) { m_mode = mode; }
  void SetMultidraw(bool on) { m_multidraw = on; }
  /// 0: the wheel scrolls, Ctrl+wheel zooms; 1: the wheel zooms.
  void SetScrollWheelMode(int mode) { m_wheelMode = mode; }
  void SetScrollBarVisable(bool horizontal, bool vertical);
  /// The background menu (kept; NULL for none).
  void SetPopupMenu(std::unique_ptr<CDiagramMenu> menu) { m_popup = std::move(menu); }
  CDiagramMenu* GetPopupMenu() const { return m_popup.get(); }

  void DeleteAll();
  /// Adds entity at the end and takes ownership of it.
  virtual void AddObject(std::unique_ptr<CDiagramEntity> entity);
  int GetObjectCount() const { return m_objects.GetSize(); }
  CDiagramEntity* GetObject(int index) const { return m_objects.GetAt(index); }
  /// The first selected entity, NULL when none is.
  CDiagramEntity* GetSelectedObject() const;
  int GetSelectCount() const;
  virtual void UnselectAll();
  CDiagramEntityContainer* GetDiagramEntityContainer() { return &m_objects; }

  void SetVirtualSize(const QSizeF& size);
  QSizeF GetVirtualSize() const { return m_virtualSize; }
  /// A rectangle of the virtual area in viewport pixels at the current zoom and scroll.
  QRect VirtualToScreen(const QRectF& rect) const;
  QPointF VirtualToScreen(QPointF point) const;
  QPointF ScreenToVirtual(QPointF point) const;
  void HScrollTo(int position);

  double GetZoom() const { return m_zoom; }
  double GetZoomFactor() const { return m_zoomFactor; }
  void SetZoomFactor(double factor) { m_zoomFactor = factor; }
  /// Sets the zoom (at least 0.05) and tells the interested window whether it grew.
  virtual void SetZoom(double zoom);

  void SetNotifyInterested(HWND window) { m_notify = window; }
  void SetNotifyInterested(const CWnd* window) { m_notify = window ? window->GetSafeHwnd() : nullptr; }
  HWND GetNotifyInterested() const { return m_notify; }

  void SetVirtualTableMode(bool on);
  /// The first leading objects are drawn as entities; every later one is a row rowHeight high.
  void SetOneMsgHeight(int leading, int rowHeight);

  /// Sends msg to the interested window, when there is one.
  LRESULT Notify(UINT msg, WPARAM wParam, LPARAM lParam) const;

 protected:
  /// Unhandled commands go to the interested window as WM_EDITOR_COMMAND.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

  /// The topmost entity drawn at a viewport point, NULL when none is.
  CDiagramEntity* EntityAt(QPoint point) const;

 private:
  void UpdateSceneRect();
  void DrawTableRows(QPainter& painter, const QRectF& exposedVirtual);
  /// The entities drawn as entities: all, or only the leading ones in virtual-table mode.
  int DrawnObjectCount() const;

  std::unique_ptr<QGraphicsScene> m_scene;
  CDiagramEntityContainer m_objects{this};
  std::unique_ptr<CDiagramMenu> m_popup;
  HWND m_notify = nullptr;
  QSizeF m_virtualSize;
  double m_zoom = 1.0, m_zoomFactor = 0.1;
  COLORREF m_background = 0xFFFFFF;
  bool m_grid = true, m_snap = false, m_restraints = false, m_multidraw = false;
  _eDgmEditorMode m_mode = DGM_MODE_NORMAL;
  int m_wheelMode = 0;
  bool m_tableMode = false;
  int m_leading = 0, m_rowHeight = 0;
};
