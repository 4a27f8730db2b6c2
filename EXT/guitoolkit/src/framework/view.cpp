/*
 * A widget that displays a document, repaints when told of a change and comes before its document
 * in the command route.
 */
#include "guitoolkit/view.h"

#include "guitoolkit/document.h"
#include "guitoolkit/frame.h"

CView::CView(QWidget* parent) : QWidget(parent), CWnd(this) {}

CView::~CView() {
  // The document must forget this view before it is gone, however the view came to be deleted.
  if (m_pDocument) m_pDocument->RemoveView(this);
}

CMDIChildWnd* CView::GetParentFrame() const {
  for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget())
    if (auto* frame = qobject_cast<CMDIChildWnd*>(parent)) return frame;
  return nullptr;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0); }

void CView::OnUpdate(CView*, LPARAM) { update(); }

std::vector<CCmdTarget*> CView::CommandRoute() { return {this, m_pDocument}; }
