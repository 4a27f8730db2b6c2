/*
 * Holds the overview's decisions as functions of their arguments alone: the view and the frame
 * pass in what their widgets show and act on the result.
 */
#include "triopane/overviewrules.h"

#include <utility>

#include "presenter/viewcolumns.h"

namespace triopane {

int NavigationTarget(Nav nav, int current, int count) {
  if (count <= 0) return -1;
  switch (nav) {
    case Nav::First:
      return 0;
    case Nav::Last:
      return count - 1;
    case Nav::Previous:
      return current < 1 ? count - 1 : current - 1;
    case Nav::Next:
      return current >= count - 1 ? 0 : current + 1;
  }
  return -1;
}

int ColumnWidth(size_t length, int xWidth) { return static_cast<int>(double(length) * xWidth * 1.5); }

int OverviewRowHeight(int clientHeight) {
  // The division is in integers: a height of 800 gives 300 - 5 = 295, while 13 gives 4 - 5, which
  // becomes 0.
  const int height = clientHeight * 3 / 8 - 5;
  return height > 0 ? height : 0;
}

std::vector<size_t> EnabledColumns(const std::vector<_SMoColumn*>& columns) {
  std::vector<size_t> enabled;
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] != nullptr && columns[i]->enabled) enabled.push_back(i);
  return enabled;
}

int SwapEnabledColumns(std::vector<_SMoColumn*>& columns, long a, long b) {
  const std::vector<size_t> enabled = EnabledColumns(columns);
  const auto fits = [&](long p) { return p >= 0 && size_t(p) < enabled.size(); };
  if (!fits(a) || !fits(b)) return -1;
  // Disabled columns keep their places: with entries 0, 2 and 3 enabled, swapping shown positions
  // 0 and 1 exchanges entries 0 and 2.
  std::swap(columns[enabled[size_t(a)]], columns[enabled[size_t(b)]]);
  return 0;
}

int ActivePane(const PaneFocus& main, const PaneFocus& split, bool splitShown) {
  // A focused split pane whose list is hidden gives -1; it does not fall back to the main pane.
  if (!main.focused && splitShown && split.focused) return split.listVisible ? 1 : -1;
  return main.listVisible ? 0 : -1;
}

Refresh RefreshAction(bool busy, bool resultFileView, bool callMode, int sessionState) {
  // State 0x5 gives Grow, 0x1 gives Follow, and 0x4 without the running bit gives None.
  if (busy || resultFileView || callMode || (sessionState & kStateRunning) == 0) return Refresh::None;
  return (sessionState & kStateFrozen) != 0 ? Refresh::Grow : Refresh::Follow;
}

}  // namespace triopane
