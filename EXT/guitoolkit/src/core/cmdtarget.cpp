/*
 * Keeps a table of command id ranges with their run and state handlers, and passes a command along
 * a route of targets until one takes it. OnCmdMsg serves both uses: a null CCmdUI runs the
 * command, any other asks for its state. Handlers are searched from the back of the table, so a
 * later registration overrides an earlier one.
 */
#include "guitoolkit/cmdtarget.h"

#include <algorithm>

CCmdTarget::~CCmdTarget() = default;

void CCmdTarget::OnCommand(UINT id, Handler handler, UpdateHandler update) {
  m_commands.push_back({id, id, [h = std::move(handler)](UINT) { h(); }, std::move(update)});
}

void CCmdTarget::OnCommandRange(UINT first, UINT last, RangeHandler handler, UpdateHandler update) {
  m_commands.push_back({first, last, std::move(handler), std::move(update)});
}

void CCmdTarget::OnUpdateCommand(UINT id, UpdateHandler update) {
  // With no run handler, this entry is passed over when the command is executed, and the search
  // goes on to older entries and then to the next target.
  m_commands.push_back({id, id, {}, std::move(update)});
}

bool CCmdTarget::OnCmdMsg(UINT id, CCmdUI* ui) {
  auto covers = [id](const Entry& e) { return e.first <= id && id <= e.last; };
  if (!ui) {
    auto it = std::find_if(m_commands.rbegin(), m_commands.rend(),
                           [&](const Entry& e) { return covers(e) && e.run; });
    if (it == m_commands.rend()) return false;
    // A handler may register commands and so move the table: run a copy.
    auto run = it->run;
    run(id);
    return true;
  }
  // A state handler decides wherever it was registered; a plain handler makes the command enabled.
  auto updater = std::find_if(m_commands.rbegin(), m_commands.rend(),
                              [&](const Entry& e) { return covers(e) && e.update; });
  if (updater != m_commands.rend()) {
    auto update = updater->update;
    // Enabled before the handler runs, so a handler that sets just a check mark or a text leaves
    // the command enabled.
    ui->Enable(true);
    update(*ui);
    return true;
  }
  if (std::none_of(m_commands.begin(), m_commands.end(), covers)) return false;
  ui->Enable(true);
  return true;
}

namespace commands {

bool Execute(std::span<CCmdTarget* const> route, UINT id) {
  for (CCmdTarget* target : route)
    if (target && target->OnCmdMsg(id, nullptr)) return true;
  return false;
}

CCmdUI Update(std::span<CCmdTarget* const> route, UINT id) {
  CCmdUI ui(id);
  for (CCmdTarget* target : route)
    if (target && target->OnCmdMsg(id, &ui)) return ui;
  // No target on the route knows the id, so the command is shown disabled.
  ui.Enable(false);
  return ui;
}

}  // namespace commands
