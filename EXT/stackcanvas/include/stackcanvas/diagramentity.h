#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <cstdint>

#include "guitoolkit/wintypes.h"
#include "platform/export.h"

class CDiagramEditor;
class CDiagramEntityContainer;
class QMenu;
class QPainter;
class QWidget;

/// What an owner attaches to an entity: a kind of its own and a pointer-sized datum. The editor
/// hands a copy out with WM_EDITOR_ENTITY_SELECTED.
struct _SDiagramEntityAttachData {
  int type = 0;
  intptr_t data = 0;
};

/// One object of a diagram: a rectangle in the editor's virtual coordinates (zoom 1), a title,
/// a selection state and the owner's attached data. Drawing is in screen pixels.
class TALVEX_EXPORT CDiagramEntity {
 public:
  CDiagramEntity() = default;
  virtual ~CDiagramEntity();
  CDiagramEntity(const CDiagramEntity&) = delete;
  CDiagramEntity& operator=(const CDiagramEntity&) = delete;

  virtual void SetRect(double left, double top, double right, double bottom);
  /// The rectangle as set: left, top, right and bottom (not normalised, so that a line keeps its
  /// direction).
  QRectF GetRect() const { return QRectF(QPointF(m_left, m_top), QPointF(m_right, m_bottom)); }
  double GetLeft() const { return m_left; }
  double GetTop() const { return m_top; }
  double GetRight() const { return m_right; }
  double GetBottom() const { return m_bottom; }

  void SetTitle(const QString& title) { m_title = title; }
  const QString& GetTitle() const { return m_title; }

  void Select(bool selected) { m_selected = selected; }
  bool IsSelected() const { return m_selected; }

  void SetParent(CDiagramEntityContainer* parent) { m_parent = parent; }
  CDiagramEntityContainer* GetParent() const { return m_parent; }
  /// The editor the entity lies in, NULL when it has no parent or the parent no editor.
  CDiagramEditor* GetEditor() const;
  /// The editor's zoom; 1 without an editor.
  double GetZoom() const;
  /// Scrolls the editor so that the entity is in view.
  void EnsureVisible();

  void SetAttachedData(const _SDiagramEntityAttachData& data) { m_attached = data; }
  _SDiagramEntityAttachData GetAttachedData() const { return m_attached; }

  /// Shows the entity's context menu at a screen point; commands go to window. None by default.
  virtual void ShowPopup(QPoint screenPoint, QWidget* window);
  /// Draws the entity into rect (screen pixels): by default a framed box with its title.
  virtual void Draw(QPainter& dc, QRect rect);
  /// Called when a click at point (viewport pixels) selected the entity: a message number the
  /// editor then sends to its own window, or 0.
  virtual UINT SelectMeOnPoint(QPoint point);
  /// True when a point of the virtual area lies on the entity (its rectangle, grown by slack).
  virtual bool HitTest(QPointF virtualPoint, double slack) const;

 private:
  double m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
  QString m_title;
  bool m_selected = false;
  CDiagramEntityContainer* m_parent = nullptr;
  _SDiagramEntityAttachData m_attached;
};

/// A straight line from (left, top) to (right, bottom): kind 0 plain, 1 a message with a label
/// and an arrow head at its end.
class TALVEX_EXPORT CDiagramLine : public CDiagramEntity {
 public:
  void Setting(int kind, COLORREF colour, const QString& label);
  /// Pen width, arrow head length (pixels at zoom 1) and the part of the length where the label
  /// sits (0: at the middle).
  void SetLineAttributes(int width, int arrowLength, double labelOffset);
  int GetKind() const { return m_kind; }
  COLORREF GetColour() const { return m_colour; }
  const QString& GetLabel() const { return m_label; }

  void Draw(QPainter& dc, QRect rect) override;
  bool HitTest(QPointF virtualPoint, double slack) const override;

  /// Draws a line of kind from a to b (screen pixels) the way every line of the editor looks.
  static void DrawLine(QPainter& dc, QPointF a, QPointF b, int kind, COLORREF colour, const QString& label,
                       int width, double arrowLength, double labelOffset);

 private:
  int m_kind = 0;
  COLORREF m_colour = 0;
  QString m_label;
  int m_width = 1, m_arrowLength = 6;
  double m_labelOffset = 0;
};

/// A titled bitmap of the resource library: the picture centred above its title.
class TALVEX_EXPORT CNetworkSymbol : public CDiagramEntity {
 public:
  explicit CNetworkSymbol(UINT bitmapId);
  void Draw(QPainter& dc, QRect rect) override;

 private:
  QPixmap m_picture;
};

/// The editor's background context menu.
class TALVEX_EXPORT CDiagramMenu {
 public:
  virtual ~CDiagramMenu();
  /// The menu to track for editor; NULL shows none. The menu stays the object's.
  virtual QMenu* GetPopupMenu(CDiagramEditor* editor) = 0;
};
