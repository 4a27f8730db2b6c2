/*
 * Makes one QAction per command id and connects it to a route of command targets. A triggered
 * action runs Execute, which offers the id to the route, and the Update methods ask the same route
 * for state and write it to the action. Images and shortcuts are remembered by id, so they reach
 * actions whether these are made before or after they are set. The free functions build menus and
 * apply states.
 */
#include "guitoolkit/commandset.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "guitoolkit/qtresources.h"

CommandSet::CommandSet(QWidget* owner, Route route)
    : QObject(owner), m_owner(owner), m_route(std::move(route)) {}

CommandSet::~CommandSet() = default;

QAction* CommandSet::Action(UINT id) {
  if (QAction* existing = Find(id)) return existing;
  auto* action = new QAction(m_owner);
  // Update reads the id back from here, so an action without it is never updated.
  action->setData(id);
  CommandPrompt prompt = SplitCommandString(ResourceRegistry::instance().LoadString(id));
  action->setStatusTip(QString::fromStdString(prompt.status));
  if (!prompt.tooltip.empty()) action->setToolTip(QString::fromStdString(prompt.tooltip));
  // Images and shortcuts may have been set before this action existed, so they are picked up now.
  auto normal = m_normalImages.find(id), hot = m_hotImages.find(id);
  if (normal != m_normalImages.end() || hot != m_hotImages.end())
    action->setIcon(gui::MakeCommandIcon(normal != m_normalImages.end() ? normal->second : QPixmap(),
                                         hot != m_hotImages.end() ? hot->second : QPixmap()));
  if (auto keys = m_shortcuts.find(id); keys != m_shortcuts.end()) action->setShortcuts(keys->second);
  m_owner->addAction(action);
  // With this as the context object, the connection ends when the CommandSet is destroyed, even if
  // the action lives on.
  connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
  m_actions.emplace(id, action);
  return action;
}

QAction* CommandSet::Find(UINT id) const {
  auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

void CommandSet::SetImages(const std::map<UINT, QPixmap>& normal, const std::map<UINT, QPixmap>& hot) {
  for (const auto& [id, image] : normal) m_normalImages[id] = image;
  for (const auto& [id, image] : hot) m_hotImages[id] = image;
  // Actions that already exist get a new icon built from the merged maps, so a call that brings
  // just hot images keeps the normal ones set earlier.
  for (auto [id, action] : m_actions) {
    auto n = m_normalImages.find(id), h = m_hotImages.find(id);
    if (n != m_normalImages.end() || h != m_hotImages.end())
      action->setIcon(gui::MakeCommandIcon(n != m_normalImages.end() ? n->second : QPixmap(),
                                           h != m_hotImages.end() ? h->second : QPixmap()));
  }
}

void CommandSet::SetAccelerators(UINT tableId) {
  m_shortcuts = gui::LoadAccelerators(tableId);
  // Clears every action first, so a command that is not in the new table loses its old keys. This
  // has to be a loop of its own, as Action in the next one may add to m_actions.
  for (auto [id, action] : m_actions) action->setShortcuts({});
  for (const auto& [id, keys] : m_shortcuts) Action(id)->setShortcuts(keys);
}

bool CommandSet::Execute(UINT id) {
  // The route is asked for on every call, so it reflects the targets of the moment. The local
  // keeps the list alive while commands::Execute works on a view of it.
  auto route = m_route();
  return commands::Execute(route, id);
}

void CommandSet::Update(QAction* action) {
  UINT id = action->data().toUInt();
  // Data that is missing or not a number reads as 0, which marks an action that is no command.
  if (id == 0) return;
  auto route = m_route();
  gui::ApplyCommandState(action, commands::Update(route, id));
}

void CommandSet::UpdateAll() {
  for (auto [id, action] : m_actions) Update(action);
}

void CommandSet::UpdateMenu(QMenu* menu) {
  // Goes by the menu's own actions, so those made outside this set are updated too if their data
  // holds an id.
  for (QAction* action : menu->actions())
    if (!action->menu() && !action->isSeparator()) Update(action);
}

namespace gui {

void AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items, const ActionForItem& actionFor,
                  const std::function<void(QMenu*)>& onMenu) {
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        menu->addSeparator();
        break;
      case MenuItem::Kind::Popup: {
        // Nested popups are filled by recursion, and onMenu is called after a popup has its items,
        // innermost popups first.
        QMenu* popup = menu->addMenu(QString::fromStdString(item.text));
        AddMenuItems(popup, item.items, actionFor, onMenu);
        if (onMenu) onMenu(popup);
        break;
      }
      case MenuItem::Kind::Command: {
        QAction* action = actionFor(item, menu);
        action->setText(QString::fromStdString(item.text));
        menu->addAction(action);
        break;
      }
    }
  }
}

QAction* MakeMenuAction(const MenuItem& item, QObject* parent) {
  auto* action = new QAction(QString::fromStdString(item.text), parent);
  action->setData(item.id);
  action->setEnabled(!item.grayed);
  if (item.checked) {
    action->setCheckable(true);
    action->setChecked(true);
  }
  return action;
}

void ApplyCommandState(QAction* action, const CCmdUI& ui) {
  action->setEnabled(ui.enabled());
  // A negative check state means the handler set none, and the action's check mark is left alone;
  // 0 makes it checkable but unchecked.
  if (ui.check() >= 0) {
    action->setCheckable(true);
    action->setChecked(ui.check() != 0);
  }
  if (ui.text()) action->setText(QString::fromStdString(*ui.text()));
}

QIcon MakeCommandIcon(const QPixmap& normal, const QPixmap& hot) {
  QIcon icon;
  // Null pixmaps are left out, so Qt derives the missing mode from the one that is there.
  if (!normal.isNull()) icon.addPixmap(normal, QIcon::Normal);
  if (!hot.isNull()) icon.addPixmap(hot, QIcon::Active);
  return icon;
}

}  // namespace gui
