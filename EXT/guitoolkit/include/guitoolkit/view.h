#pragma once

#include <QWidget>

#include "guitoolkit/wnd.h"
#include "platform/export.h"

class CDocument;
class CFrameWnd;
class CMDIChildWnd;

/// A view of a document inside a frame. Commands reaching it go to the view, then its document.
class TALVEX_EXPORT CView : public QWidget, public CWnd {
  Q_OBJECT

 public:
  explicit CView(QWidget* parent = nullptr);
  /// Leaves its document.
  ~CView() override;

  /// The document, NULL when the view has none (also after its frame closed).
  CDocument* GetDocument() const { return m_pDocument; }
  /// The child frame around the view, NULL outside one.
  CMDIChildWnd* GetParentFrame() const;

  /// Called once when the frame first shows the document; by default OnUpdate(NULL, 0).
  virtual void OnInitialUpdate();
  /// The document changed (sender: the view that changed it, or NULL; hint: what changed).
  virtual void OnUpdate(CView* sender, LPARAM hint);

  std::vector<CCmdTarget*> CommandRoute() override;

 private:
  friend class CDocument;
  CDocument* m_pDocument = nullptr;  // set and cleared by CDocument::AddView and RemoveView
};
