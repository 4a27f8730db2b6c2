#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDecViewBuilder;
class CMOColorCfg;

/// The message-overview list's one-row cache, without widgets: the row last built by the frame
/// source's builder, copied out of the builder's row arena so that the texts and colours of one row
/// decode its frame once and stay valid whatever the builder does next.
namespace triopane {

/// A copy of one built row (colours are COLORREF values).
struct RowCopy {
  int decodeResult = 0;
  uint32_t textColour = 0;
  uint32_t backgroundColour = 0;
  bool bold = false;
  CMOColorCfg* rule = nullptr;  ///< the builder's rule that matched; not owned
  std::vector<std::string> cells;
  /// The text colour the list shows: red for a frame that did not decode cleanly.
  uint32_t ShownTextColour() const { return decodeResult != 0 ? 0x0000FF : textColour; }
};

class RowCache {
 public:
  void SetBuilder(CDecViewBuilder* builder);
  CDecViewBuilder* Builder() const { return m_builder; }
  /// The row, built when it is not the cached one; NULL when it cannot be built (the failure is
  /// cached too, so a failing row is not built again until Forget).
  const RowCopy* Row(int row);
  /// The cached row's index, -1 for none.
  int CachedIndex() const { return m_index; }
  /// Drops the cached row (columns or rules changed).
  void Forget() { m_index = -1; }
  /// Clears the cached row's rule pointer (its rule was deleted).
  void ClearRule() { m_row.rule = nullptr; }
  /// Rows built so far.
  uint64_t Builds() const { return m_builds; }

 private:
  CDecViewBuilder* m_builder = nullptr;
  int m_index = -1;
  bool m_valid = false;
  RowCopy m_row;
  uint64_t m_builds = 0;
};

}  // namespace triopane
