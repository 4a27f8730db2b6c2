/*
 * Asks the builder for a row when it is not the cached one and hands out a pointer to the single
 * copy, which the next different row overwrites.
 */
#include "triopane/rowcache.h"

#include "presenter/decviewbuilder.h"

namespace triopane {

void RowCache::SetBuilder(CDecViewBuilder* builder) {
  m_builder = builder;
  m_index = -1;
}

const RowCopy* RowCache::Row(int row) {
  if (row < 0 || m_builder == nullptr) return nullptr;
  if (row != m_index) {
    // The index is stored before the build, so a failure is remembered too, with m_valid false.
    m_index = row;
    ++m_builds;
    _SMoColumnInfo* info = nullptr;
    m_valid = m_builder->GetMoViewInfo(uint64_t(row), info) == 0 && info != nullptr;
    if (m_valid) {
      m_row.decodeResult = info->decodeResult;
      m_row.textColour = info->textColour;
      m_row.backgroundColour = info->backgroundColour;
      m_row.bold = info->bold != 0;
      m_row.rule = info->rule;
      m_row.cells.resize(info->cellCount);
      for (uint32_t i = 0; i < info->cellCount; ++i)
        m_row.cells[i].assign(info->cells[i] ? info->cells[i] : "");
    }
  }
  return m_valid ? &m_row : nullptr;
}

}  // namespace triopane
