// Colours arbitrary text line by line, colours it again with some lines gone, and drops every
// line: blocks must stay in column order inside their line, records inside their line, and an
// index whose lines are all gone must hold no record (no dangling member or base).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "forgebench/qor1syntax.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void ColourAll(const std::vector<std::u16string>& lines, const std::vector<bool>& present, CQor1Index& index,
               std::vector<std::string>& names) {
  uint32_t state = 0;
  TextBlockList blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!present[i]) continue;
    state = qor1::ParseLine(state, Qor1LineKey(i), lines[i], &blocks, index);
    int last = -1;
    for (const TEXTBLOCK& block : blocks) {
      Check(block.m_nCharPos > last);
      Check(lines[i].empty() || size_t(block.m_nCharPos) < lines[i].size());
      last = block.m_nCharPos;
    }
    for (const SQor1Pos& pos : index.Positions(Qor1LineKey(i))) {
      Check(size_t(pos.column) + pos.length <= lines[i].size());
      names.push_back(pos.name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
      continue;
    }
    lines.back().push_back(char16_t(data[i]));
  }
  CQor1Index index;
  std::vector<std::string> names;
  std::vector<bool> present(lines.size(), true);
  ColourAll(lines, present, index, names);
  // Colour again: the index grew, so more words may declare; then without every third line.
  ColourAll(lines, present, index, names);
  for (size_t i = 0; i < lines.size(); i += 3) {
    present[i] = false;
    index.DropLine(Qor1LineKey(i));
  }
  ColourAll(lines, present, index, names);
  for (size_t i = 0; i < lines.size(); ++i) index.DropLine(Qor1LineKey(i));
  for (const std::string& name : names) {
    Check(index.FindType(name) == nullptr);
    Check(index.FindField(name) == nullptr);
  }
  return 0;
}
