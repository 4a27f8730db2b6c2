/*
 * Searches a range of rows for a text on a thread of its own and keeps the first hit. SearchRange
 * turns the view's selection and wrap state into the rows of one pass. Start launches Run, which
 * has the callback build one row's tree after another, marks it through MarkMatches and ends at
 * the first tree with a match. Call Join before reading the hit, because Run fills its fields on
 * the worker thread.
 */
#include "triopane/findsearch.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace triopane::find {

// In the view's first pass wrapped equals down; after the wrap it differs. With 100 rows and row
// 40 selected, a first pass down covers 40 to 99, or 41 to 99 when lastHit is set, so that the
// same row is not found again. Only the presence of lastHit counts, not its value.
Range SearchRange(bool down, bool wrapped, int64_t start, int64_t lastRow, std::optional<int64_t> selected,
                  std::optional<int64_t> lastHit) {
  Range range;
  if (down) {
    range = wrapped ? Range{0, lastRow} : Range{0, start};
    if (selected) range.begin = *selected + (lastHit ? 1 : 0);
  } else {
    range = wrapped ? Range{start, lastRow} : Range{0, start};
    if (selected) range.end = *selected - (lastHit ? 1 : 0);
  }
  range.begin = std::max<int64_t>(range.begin, 0);
  range.end = std::min(range.end, lastRow);
  return range;
}

namespace {

bool EqualFolded(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool MarkNode(_SMtNodeInfo& node, const Options& options) {
  bool matches = TextMatches(node.text, options);
  for (int32_t i = 0; !matches && node.columnTexts != nullptr && i < node.columnCount; ++i)
    matches = TextMatches(node.columnTexts[i], options);
  if (matches) node.reserved = 1;
  // The recursive call stands left of the || so that the siblings after a match are still visited
  // and marked.
  bool any = matches;
  for (int32_t i = 0; node.children != nullptr && i < node.childCount; ++i)
    any = MarkNode(node.children[i], options) || any;
  return any;
}

}  // namespace

bool TextMatches(const char* text, const Options& options) {
  if (text == nullptr) return false;
  const std::string_view haystack(text), needle(options.text);
  if (options.wholeWord) {
    if (options.matchCase) return haystack == needle;
    // The sizes are compared first because std::equal reads as many needle characters as the
    // haystack has.
    return haystack.size() == needle.size() &&
           std::equal(haystack.begin(), haystack.end(), needle.begin(), EqualFolded);
  }
  if (options.matchCase) return haystack.find(needle) != std::string_view::npos;
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), EqualFolded) !=
         haystack.end();
}

bool MarkMatches(_SMtNodeInfo& root, const Options& options) { return MarkNode(root, options); }

Worker::~Worker() {
  RequestStop();
  Join();
}

void Worker::Start(Range range, Options options, BuildTree build, std::atomic<int>* percent) {
  // The old thread must have ended before its fields are reset, and assigning to a joinable
  // std::thread would terminate the program.
  RequestStop();
  Join();
  m_stop = false;
  m_stopped = false;
  m_found = false;
  m_examined = 0;
  m_hitTree = nullptr;
  m_hitBytes = {0, nullptr};
  m_thread = std::thread(&Worker::Run, this, range, std::move(options), std::move(build), percent);
}

void Worker::Join() {
  if (m_thread.joinable()) m_thread.join();
}

void Worker::Run(Range range, Options options, BuildTree build, std::atomic<int>* percent) {
  const uint64_t count = range.empty() ? 0 : uint64_t(range.end - range.begin) + 1;
  // Below 100 rows step is 0, and the percentage is not touched until the end.
  const uint64_t step = count / 100;
  for (uint64_t examined = 0; examined < count; ++examined) {
    if (m_stop) {
      m_stopped = true;
      return;
    }
    if (step != 0 && examined % step == 0 && percent != nullptr)
      *percent = static_cast<int>(double(examined) / double(count) * 100);
    const uint64_t row = options.down ? uint64_t(range.begin) + examined : uint64_t(range.end) - examined;
    _SMtNodeInfo* root = nullptr;
    _SMdViewInfo* bytes = nullptr;
    m_examined = examined + 1;
    if (build(row, root, bytes) != 0 || root == nullptr || !MarkMatches(*root, options)) continue;
    // The builder's arena is reused by its next call: the bytes are copied whole.
    m_hitRow = row;
    // The tree stays in the builder's memory and only its pointer is kept, so the loop must end
    // here without another build.
    m_hitTree = root;
    if (bytes != nullptr && bytes->bytes != nullptr)
      m_bytes.assign(bytes->bytes, bytes->bytes + bytes->length);
    else
      m_bytes.clear();
    m_hitBytes = {uint32_t(m_bytes.size()), m_bytes.empty() ? nullptr : m_bytes.data()};
    m_found = true;
    break;
  }
  if (percent != nullptr) *percent = 100;
}

}  // namespace triopane::find
