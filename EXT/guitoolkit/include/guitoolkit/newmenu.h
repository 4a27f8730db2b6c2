#pragma once

#include <QPixmap>
#include <QPoint>
#include <map>
#include <memory>
#include <vector>

#include "guitoolkit/cmdtarget.h"
#include "guitoolkit/wintypes.h"
#include "platform/export.h"

class QAction;
class QMenu;

/// A menu with images: the QMenu of a menu resource whose items show the images of a toolbar's
/// buttons with the same command ids. Context menus are shown with TrackPopupMenu through the
/// prompter.
class TALVEX_EXPORT CNewMenu {
 public:
  CNewMenu();
  ~CNewMenu();
  CNewMenu(const CNewMenu&) = delete;
  CNewMenu& operator=(const CNewMenu&) = delete;

  /// Builds the menu of resource menuId, looked up along the resource search order (any menu
  /// built before is replaced); false when no module has it.
  bool LoadMenu(UINT menuId);
  /// Takes the images of toolbar toolbarId's buttons (imageSize pixels wide) from bitmaps
  /// normalBitmap and hotBitmap (0: none) of the kit's resource module; false when the toolbar or
  /// the normal strip is missing. Works before or after LoadMenu.
  bool LoadTrueColorToolBar(UINT toolbarId, int imageSize, UINT normalBitmap, UINT hotBitmap = 0);

  /// Number of popups at the top of the menu.
  int GetMenuItemCount() const;
  /// Popup index of the top, NULL when there is none.
  QMenu* GetSubMenu(int index) const;
  /// The item of command id anywhere in the menu, NULL when there is none.
  QAction* FindItem(UINT id) const;
  void EnableMenuItem(UINT id, bool enable);
  void CheckMenuItem(UINT id, bool check);

  /// Shows popup subMenu at globalPos through the prompter and gives the chosen command id (0 when
  /// dismissed). With a route, every item's state is first taken from the route (a command that
  /// no target claims is disabled), and the chosen command is run along it.
  UINT TrackPopupMenu(int subMenu, const QPoint& globalPos, const std::vector<CCmdTarget*>& route = {});

 private:
  void ApplyImages();

  std::unique_ptr<QMenu> m_root;  // holds the popups of the top
  std::map<UINT, QPixmap> m_normal, m_hot;
};
