/*
 * Keeps recently used paths, newest first, without duplicates or empty entries and never longer
 * than m_maxCount. Display names number the entries from 1 and shorten long paths by leaving out
 * folders in the middle.
 */
#include "guitoolkit/recentfilelist.h"

#include <algorithm>

namespace {

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= keeps an empty last part after a trailing slash: "a/" gives "a" and "", and "/a/b"
  // gives "", "a" and "b".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// "/first/.../tail/name": drops folders from the middle until the text fits.
std::string Shorten(const std::string& path, size_t maxLength) {
  if (path.size() <= maxLength) return path;
  auto parts = SplitPath(path);
  if (parts.size() < 3) return parts.back();
  // parts[0] is empty for an absolute path, so the head is "/first" or "first".
  std::string head = parts[0] + "/" + parts[1];
  // Drops one more folder per round, but never the file name. With a limit of 20,
  // "/home/work/docs/x.txt" (21) first becomes "/home/.../work/docs/x.txt" (25) and then
  // "/home/.../docs/x.txt" (20), which fits.
  size_t firstTail = 2;
  auto join = [&](size_t from) {
    std::string text = head + "/...";
    for (size_t i = from; i < parts.size(); ++i) text += "/" + parts[i];
    return text;
  };
  while (firstTail + 1 < parts.size() && join(firstTail).size() > maxLength) ++firstTail;
  std::string text = join(firstTail);
  // The bare file name is the last resort and may itself be longer than maxLength.
  return text.size() <= maxLength ? text : parts.back();
}

}  // namespace

CRecentFileList::CRecentFileList(size_t maxCount) : m_maxCount(std::min(maxCount, MAX_ENTRIES)) {}

void CRecentFileList::Add(const std::string& path) {
  if (path.empty() || m_maxCount == 0) return;
  // A path already listed moves to the front instead of appearing twice.
  auto it = std::find(m_paths.begin(), m_paths.end(), path);
  if (it != m_paths.end()) m_paths.erase(it);
  m_paths.insert(m_paths.begin(), path);
  if (m_paths.size() > m_maxCount) m_paths.resize(m_maxCount);
}

void CRecentFileList::Remove(size_t index) {
  if (index < m_paths.size()) m_paths.erase(m_paths.begin() + std::ptrdiff_t(index));
}

void CRecentFileList::Assign(const std::vector<std::string>& paths) {
  m_paths.clear();
  for (const auto& path : paths) {
    if (m_paths.size() == m_maxCount) break;
    if (!path.empty() && std::find(m_paths.begin(), m_paths.end(), path) == m_paths.end())
      m_paths.push_back(path);
  }
}

std::string CRecentFileList::GetDisplayName(size_t index, size_t maxLength) const {
  if (index >= m_paths.size()) return {};
  std::string text = "&" + std::to_string(index + 1) + " ";
  for (char c : Shorten(m_paths[index], maxLength)) {
    // A single & marks the mnemonic in a menu text, so one in the path is doubled to show as
    // itself.
    if (c == '&') text += '&';
    text += c;
  }
  return text;
}
