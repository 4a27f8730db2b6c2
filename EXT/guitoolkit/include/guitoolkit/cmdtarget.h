#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "guitoolkit/wintypes.h"
#include "platform/export.h"

/// The state of one command as decided along its route; the frame applies it to the command's
/// menu items and toolbar buttons.
class TALVEX_EXPORT CCmdUI {
 public:
  explicit CCmdUI(UINT id) : m_nID(id) {}

  void Enable(bool on = true) { m_enabled = on; }
  /// 0 unchecked, 1 checked.
  void SetCheck(int check = 1) { m_check = check; }
  void SetText(std::string text) { m_text = std::move(text); }

  bool enabled() const { return m_enabled; }
  /// The check state an update handler set, or -1 when none did.
  int check() const { return m_check; }
  /// The text an update handler set, if any.
  const std::optional<std::string>& text() const { return m_text; }

  const UINT m_nID;

 private:
  bool m_enabled = true;
  int m_check = -1;
  std::optional<std::string> m_text;
};

/// Something that handles commands by id. A target registers its handlers in its set-up; a later
/// registration of the same id replaces the earlier one.
class TALVEX_EXPORT CCmdTarget {
 public:
  using Handler = std::function<void()>;
  using RangeHandler = std::function<void(UINT id)>;
  using UpdateHandler = std::function<void(CCmdUI&)>;

  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget();

  /// Handles id with handler; update, when given, decides the command's state (else: enabled).
  void OnCommand(UINT id, Handler handler, UpdateHandler update = {});
  /// Handles every id from first to last (inclusive) with one handler that is given the id.
  void OnCommandRange(UINT first, UINT last, RangeHandler handler, UpdateHandler update = {});
  /// Decides the state of id without handling it (the command runs further along the route).
  void OnUpdateCommand(UINT id, UpdateHandler update);

  /// With ui NULL runs id's handler; otherwise decides id's state into ui. True when this target
  /// claims id (for ui NULL: it has a handler; otherwise: a handler or an update handler).
  virtual bool OnCmdMsg(UINT id, CCmdUI* ui);

 private:
  struct Entry {
    UINT first, last;
    RangeHandler run;      // empty for a state-only entry
    UpdateHandler update;  // empty: enabled while run is set
  };
  std::vector<Entry> m_commands;  // searched from the back, so later registrations win
};

namespace commands {

/// Runs id on the first target of route that handles it (NULL targets are skipped); false when none
/// does.
TALVEX_EXPORT bool Execute(std::span<CCmdTarget* const> route, UINT id);

/// The state of id along route: the first target that claims it decides; a command no target
/// claims is disabled.
TALVEX_EXPORT CCmdUI Update(std::span<CCmdTarget* const> route, UINT id);

}  // namespace commands
