/*
 * Builds a popup menu from a menu resource, puts toolbar images on its items and runs the command
 * the user chooses. Menu and images may be loaded in either order, since each load ends in
 * ApplyImages, which joins them by command id. Before a popup is shown, its items take their
 * states from the command route, and the choice is executed along the same route.
 */
#include "guitoolkit/newmenu.h"

#include <QAction>
#include <QMenu>

#include "guitoolkit/commandset.h"
#include "guitoolkit/kit.h"
#include "guitoolkit/prompter.h"
#include "guitoolkit/qtresources.h"

namespace {

// Visits the command items depth first. Separators and the entries that open a submenu are not
// passed to visit.
void ForEachItem(QMenu* menu, const std::function<void(QAction*)>& visit) {
  for (QAction* action : menu->actions()) {
    if (QMenu* sub = action->menu())
      ForEachItem(sub, visit);
    else if (!action->isSeparator())
      visit(action);
  }
}

}  // namespace

CNewMenu::CNewMenu() = default;

CNewMenu::~CNewMenu() = default;

bool CNewMenu::LoadMenu(UINT menuId) {
  auto found = ResourceRegistry::instance().FindMenu(menuId);
  // An unknown id leaves a menu loaded earlier in place.
  if (!found) return false;
  m_root = std::make_unique<QMenu>();
  gui::AddMenuItems(m_root.get(), *found.resource,
                    [](const MenuItem& item, QMenu* menu) { return gui::MakeMenuAction(item, menu); });
  ApplyImages();
  return true;
}

bool CNewMenu::LoadTrueColorToolBar(UINT toolbarId, int imageSize, UINT normalBitmap, UINT hotBitmap) {
  HINSTANCE module = guitoolkit::GetResourceLibInstance();
  auto normal = gui::ToolbarImages(toolbarId, normalBitmap, module);
  // Returning before the members are assigned keeps the images of an earlier load.
  if (normal.empty()) return false;
  auto scaled = [imageSize](std::map<UINT, QPixmap> images) {
    // Only the width is compared, and the aspect ratio is kept: with imageSize 16, a 32 by 16
    // image becomes 16 by 8.
    for (auto& [id, image] : images)
      if (image.width() != imageSize) image = image.scaled(imageSize, imageSize, Qt::KeepAspectRatio);
    return images;
  };
  m_normal = scaled(std::move(normal));
  m_hot = hotBitmap ? scaled(gui::ToolbarImages(toolbarId, hotBitmap, module)) : std::map<UINT, QPixmap>();
  ApplyImages();
  return true;
}

void CNewMenu::ApplyImages() {
  // Without a menu the images just wait in the maps until LoadMenu applies them.
  if (!m_root) return;
  ForEachItem(m_root.get(), [this](QAction* action) {
    UINT id = gui::CommandOf(action);
    auto normal = m_normal.find(id), hot = m_hot.find(id);
    if (normal != m_normal.end())
      action->setIcon(gui::MakeCommandIcon(normal->second, hot != m_hot.end() ? hot->second : QPixmap()));
  });
}

int CNewMenu::GetMenuItemCount() const { return m_root ? int(m_root->actions().size()) : 0; }

QMenu* CNewMenu::GetSubMenu(int index) const {
  // The index is a position among all top-level entries, separators included. An entry without a
  // submenu gives null as well.
  if (!m_root || index < 0 || index >= m_root->actions().size()) return nullptr;
  return m_root->actions().at(index)->menu();
}

QAction* CNewMenu::FindItem(UINT id) const {
  QAction* found = nullptr;
  if (m_root)
    ForEachItem(m_root.get(), [&](QAction* action) {
      // The walk cannot be stopped early, so the check on found keeps the first match.
      if (!found && gui::CommandOf(action) == id) found = action;
    });
  return found;
}

void CNewMenu::EnableMenuItem(UINT id, bool enable) {
  if (QAction* item = FindItem(id)) item->setEnabled(enable);
}

void CNewMenu::CheckMenuItem(UINT id, bool check) {
  if (QAction* item = FindItem(id)) {
    // Qt ignores setChecked on an action that is not checkable.
    item->setCheckable(true);
    item->setChecked(check);
  }
}

UINT CNewMenu::TrackPopupMenu(int subMenu, const QPoint& globalPos, const std::vector<CCmdTarget*>& route) {
  QMenu* popup = GetSubMenu(subMenu);
  if (!popup) return 0;
  // With an empty route the states stay as the caller set them, and the chosen id is only
  // returned, not executed.
  if (!route.empty())
    ForEachItem(popup, [&](QAction* action) {
      gui::ApplyCommandState(action, commands::Update(route, gui::CommandOf(action)));
    });
  UINT chosen = gui::prompter().TrackPopupMenu(popup, globalPos);
  if (chosen && !route.empty()) commands::Execute(route, chosen);
  return chosen;
}
