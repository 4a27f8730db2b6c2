#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct _SMoColumn;

/// What the message-overview view and its frame decide without widgets.
namespace triopane {

/// The navigation commands.
enum class Nav { First, Last, Previous, Next };
/// The row a navigation command selects in a list of count rows from current (the first selected
/// row, 0 when none): previous wraps from row 0 to the last row and next from the last to row 0;
/// -1 when the list is empty.
int NavigationTarget(Nav nav, int current, int count);

/// The width of a column whose name has length characters, in a font whose "X" is xWidth wide.
int ColumnWidth(size_t length, int xWidth);

/// The height of the overview row of a decoder frame whose client area is clientHeight high:
/// 3/8 of it minus 5, and 0 when that is not positive.
int OverviewRowHeight(int clientHeight);

/// Positions in columns of the enabled ones, in order (the list shows exactly these).
std::vector<size_t> EnabledColumns(const std::vector<_SMoColumn*>& columns);
/// Swaps the entries of the enabled columns at shown positions a and b; -1 (nothing changed) when
/// either position has no enabled column, else 0.
int SwapEnabledColumns(std::vector<_SMoColumn*>& columns, long a, long b);

/// One column of the decoder frame as the active-pane rule sees it.
struct PaneFocus {
  bool listVisible = false;  ///< the overview's list window is visible
  bool focused = false;      ///< the focus is on the overview's list or its two-pane window
};
/// The active overview pane: 0 main, 1 split, -1 none. A pane whose list is not visible is never
/// active; the split pane is active only while the split view is shown and its column has the
/// focus; otherwise the main pane is.
int ActivePane(const PaneFocus& main, const PaneFocus& split, bool splitShown);

/// What the overview's one-second timer does.
enum class Refresh {
  None,    ///< nothing: busy, a result file, call mode, or the session does not run
  Grow,    ///< the session is frozen: only the row count follows
  Follow,  ///< the row count follows and the newest row is selected
};
/// The session state bits it reads.
constexpr int kStateRunning = 0x1, kStateFrozen = 0x4;
Refresh RefreshAction(bool busy, bool resultFileView, bool callMode, int sessionState);

/// The list's row count for a frame source of total frames: its low 32 bits as an int.
inline int RowCount(uint64_t total) { return static_cast<int>(static_cast<uint32_t>(total)); }

}  // namespace triopane
