#pragma once

#include "guitoolkit/splitterwnd.h"
#include "platform/export.h"

/// A static splitter whose rows and columns can be hidden and shown again. A hidden column's panes
/// wait with the ids just past the shown columns; a re-shown column always comes back as the last
/// one (rows alike). Callers show only what they hid.
class TALVEX_EXPORT CMySplitterWndEx : public CGuiSplitterWnd {
  Q_OBJECT

 public:
  /// False when only one column is shown or column is not shown.
  bool HideColumn(int column);
  /// Shows the column hidden last as the new last column.
  bool AddColumnShow();
  bool HideRow(int row);
  bool AddRowShow();
  /// Called on each of a frame's first paints: moves row 0 by one pixel, down then back, so
  /// that the panes are laid out again once the frame has its real size. paintCount counts the
  /// nudges made so far; after three nothing happens.
  void NudgeFirstRow(int& paintCount);

 private:
  /// Hides line (a column when columns, else a row) of count shown ones; the others follow.
  bool Hide(bool columns, int line);
  bool Show(bool columns);
};
