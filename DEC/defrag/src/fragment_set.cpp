#include "fragment_set.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ipv4_header.h"

FragmentSet::Records::iterator FragmentSet::FirstFrom(uint32_t begin) {
  auto it = m_records.upper_bound(begin);
  if (it != m_records.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second.size() > begin) return before;
  }
  return it;
}

void FragmentSet::Keep(Records::iterator hint, const Fragment& fragment, uint32_t from, uint32_t to) {
  // The bytes are copied before the record goes in, so that a failing allocation changes nothing.
  const uint8_t* data = fragment.payload.data() + (from - fragment.offset);
  std::vector<uint8_t> bytes(data, data + (to - from));
  m_records.emplace_hint(hint, from, std::move(bytes));
  m_held += to - from;
  m_charged += (to - from) + kRecordOverhead;
  m_highest = std::max(m_highest, to);
}

FragmentSet::Result FragmentSet::Add(const Fragment& fragment) {
  const uint32_t begin = fragment.offset;
  const uint32_t end = begin + uint32_t(fragment.payload.size());
  if (!fragment.more) {
    if (m_endKnown ? end != m_end : m_highest > end) return Result::Conflict;
  } else if (m_endKnown && end > m_end) {
    return Result::Conflict;
  }

  // Held bytes that the fragment overlaps must agree with it; nothing changes before they do.
  const auto first = FirstFrom(begin);
  for (auto it = first; it != m_records.end() && it->first < end; ++it) {
    const uint32_t recordBegin = it->first;
    const uint32_t lo = std::max(begin, recordBegin);
    const uint32_t hi = std::min(end, recordBegin + uint32_t(it->second.size()));
    if (std::memcmp(fragment.payload.data() + (lo - begin), it->second.data() + (lo - recordBegin),
                    hi - lo) != 0)
      return Result::Conflict;
  }

  // Keep the gaps between held records, left to right.
  uint32_t cursor = begin;
  auto it = first;
  for (; cursor < end && it != m_records.end() && it->first < end; ++it) {
    if (it->first > cursor) Keep(it, fragment, cursor, it->first);
    cursor = std::max(cursor, it->first + uint32_t(it->second.size()));
  }
  if (cursor < end) Keep(it, fragment, cursor, end);

  if (begin == 0 && m_header.empty()) {
    m_header.assign(fragment.header.begin(), fragment.header.end());
    ipv4::ClearMoreFragments(m_header);
    m_charged += m_header.size();
  }
  if (!fragment.more) {
    m_end = end;
    m_endKnown = true;
  }
  // The records are disjoint and end at or before the end, so their sizes add up to it only
  // when they leave no hole.
  return m_endKnown && !m_header.empty() && m_held == m_end ? Result::Complete : Result::Held;
}

void FragmentSet::WriteTo(std::span<uint8_t> out) const {
  std::memcpy(out.data(), m_header.data(), m_header.size());
  std::span<uint8_t> data = out.subspan(m_header.size());
  for (const auto& [begin, bytes] : m_records) std::memcpy(data.data() + begin, bytes.data(), bytes.size());
  ipv4::SealHeader(out.first(m_header.size()), uint16_t(out.size()));
}
