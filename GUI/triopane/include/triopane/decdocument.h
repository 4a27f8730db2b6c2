#pragma once

#include "guitoolkit/document.h"
#include "guitoolkit/view.h"

class CDocTemplate;

/// The decoder view's own document, which nothing in the system opens: it refuses a new document
/// and opens an existing one as any document does.
class CDecDocument : public CDocument {
 public:
  bool OnNewDocument() override;
};

/// The empty view of that document.
class CDecView : public CView {
  Q_OBJECT

 public:
  using CView::CView;
};

/// A new template over the decoder view's document (resource 131), a child frame and the empty view.
CDocTemplate* MakeDecDocViewTemplate();
