#pragma once

#include <QObject>
#include <QPixmap>
#include <functional>
#include <map>
#include <vector>

#include "guitoolkit/cmdtarget.h"
#include "guitoolkit/resources.h"
#include "platform/export.h"

class QAction;
class QMenu;
class QWidget;

/// One QAction per command id of a window, shared by its menus, toolbars and accelerators. An
/// action is made on first use: its status tip and tooltip come from the command's string, its
/// image from the toolbars given, its shortcuts from the accelerator table given. Triggering it
/// runs the command along the route; Update sets its state from the route (a command that no
/// target claims is disabled).
class TALVEX_EXPORT CommandSet final : public QObject {
  Q_OBJECT

 public:
  using Route = std::function<std::vector<CCmdTarget*>()>;

  /// Actions are added to owner, so that their shortcuts work anywhere in its window.
  CommandSet(QWidget* owner, Route route);
  ~CommandSet() override;

  /// The action of id, made when it does not exist yet.
  QAction* Action(UINT id);
  /// The action of id, NULL when none was made.
  QAction* Find(UINT id) const;
  /// Every action made, by id.
  const std::map<UINT, QAction*>& actions() const { return m_actions; }

  /// Gives the actions of these commands their images: normal, and hot while the pointer is on them.
  void SetImages(const std::map<UINT, QPixmap>& normal, const std::map<UINT, QPixmap>& hot);
  /// Gives the commands of accelerator table id their shortcuts (made actions for those not yet in a menu).
  void SetAccelerators(UINT tableId);

  /// Runs id along the route; false when no target handles it.
  bool Execute(UINT id);
  /// Sets the state of one action from the route.
  void Update(QAction* action);
  /// Sets the state of every action.
  void UpdateAll();
  /// Sets the state of the command items of menu (not its submenus; they update when they open).
  void UpdateMenu(QMenu* menu);

 private:
  QWidget* m_owner;
  Route m_route;
  std::map<UINT, QAction*> m_actions;  // owned by m_owner
  std::map<UINT, QPixmap> m_normalImages, m_hotImages;
  std::map<UINT, QList<QKeySequence>> m_shortcuts;
};

namespace gui {

/// How a menu item becomes an action: the action to put in the menu for item (the menu owns none
/// of them unless the function makes them its children).
using ActionForItem = std::function<QAction*(const MenuItem& item, QMenu* menu)>;

/// Fills menu with items: commands as actionFor gives them (their text set from the item),
/// separators, popups as submenus owned by menu; onMenu is told of every submenu made.
TALVEX_EXPORT void AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items,
                                const ActionForItem& actionFor,
                                const std::function<void(QMenu*)>& onMenu = {});

/// A new action for a command item, child of parent: its text, command id, grayed and checked state.
TALVEX_EXPORT QAction* MakeMenuAction(const MenuItem& item, QObject* parent);

/// Gives action the state decided for its command: enabled, check (when set) and text (when set).
TALVEX_EXPORT void ApplyCommandState(QAction* action, const CCmdUI& ui);

/// An icon of a normal and a hot image (either may be null).
TALVEX_EXPORT QIcon MakeCommandIcon(const QPixmap& normal, const QPixmap& hot);

}  // namespace gui
