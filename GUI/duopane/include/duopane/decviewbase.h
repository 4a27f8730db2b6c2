#pragma once

#include "guitoolkit/view.h"
#include "platform/export.h"

/// A view without data that draws nothing; two operations of its own disable and enable its
/// window. Exported for views built on it; nothing in the system creates one.
class TALVEX_EXPORT CDecViewBase : public CView {
  Q_OBJECT

 public:
  explicit CDecViewBase(QWidget* parent = nullptr);
  ~CDecViewBase() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  /// Disables the view's window.
  virtual void OnDisable();
  /// Enables it again.
  virtual void OnEnable();
};
