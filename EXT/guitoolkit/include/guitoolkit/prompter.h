#pragma once

#include <QPoint>
#include <QString>

#include "guitoolkit/wintypes.h"
#include "platform/export.h"

class QAction;
class QMenu;
class QWidget;

/// Every question the GUI asks its user goes through one prompter: message boxes, file, folder and
/// colour dialogs, popup menus. The program uses the Qt dialogs; tests install a prompter that
/// answers from a script. All on the GUI thread.
class TALVEX_EXPORT Prompter {
 public:
  virtual ~Prompter();

  /// A message box with the buttons and icon of type (MB_*); the button pressed (IDOK, IDYES, ...).
  /// An empty caption shows the application's name.
  virtual int MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type) = 0;
  /// A file to open; empty when cancelled. filter is in Qt's form ("Sessions (*.session)").
  virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                               const QString& filter) = 0;
  /// A file to save to; empty when cancelled.
  virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                               const QString& filter) = 0;
  /// A folder (the folder picker); empty when cancelled.
  virtual QString FolderName(QWidget* parent, const QString& caption, const QString& folder) = 0;
  /// A colour, starting from colour; false when cancelled (colour unchanged).
  virtual bool ChooseColor(QWidget* parent, COLORREF& colour) = 0;
  /// Shows menu at a point of the screen; the command id of the chosen item (the QAction's data),
  /// 0 when the menu was dismissed.
  virtual UINT TrackPopupMenu(QMenu* menu, const QPoint& globalPos) = 0;
};

namespace gui {

/// The installed prompter (the Qt dialogs unless one was installed).
TALVEX_EXPORT Prompter& prompter();
/// Installs a prompter (NULL: the Qt dialogs again) and returns the previous one (NULL for the Qt
/// dialogs). The prompter must outlive its installation.
TALVEX_EXPORT Prompter* InstallPrompter(Prompter* prompter);

/// The command id a menu item carries, 0 for none.
TALVEX_EXPORT UINT CommandOf(const QAction* action);

}  // namespace gui
