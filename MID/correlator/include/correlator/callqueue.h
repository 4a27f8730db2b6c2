#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

class ICall;

/// Ended calls waiting for their rows, by Call ID. Calls end, and so arrive, in ascending Call
/// ID, and the writer takes them in the same order: the calls lie in one vector in ascending ID,
/// new ones are appended and written ones leave from the front. The vector keeps its room, so a
/// call queued and written allocates nothing, and no memory made on one thread is freed on the
/// other. Not locked: the store guards each queue.
class CCallQueue {
 public:
  /// Queues call under id; a call queued before under the same id gives way to it.
  void Put(uint32_t id, ICall* call) {
    if (Empty() || id > m_calls.back().first) {
      m_calls.emplace_back(id, call);
      return;
    }
    const size_t at = Place(id);
    if (at < m_calls.size() && m_calls[at].first == id)
      m_calls[at].second = call;
    else
      m_calls.insert(m_calls.begin() + std::ptrdiff_t(at), {id, call});
  }

  /// The call queued under id, or null.
  ICall* Find(uint32_t id) const {
    const size_t at = Place(id);
    return at < m_calls.size() && m_calls[at].first == id ? m_calls[at].second : nullptr;
  }

  /// Removes call when it is the one queued under id.
  void Remove(uint32_t id, const ICall* call) {
    const size_t at = Place(id);
    if (at == m_calls.size() || m_calls[at].first != id || m_calls[at].second != call) return;
    if (at == m_head)
      ++m_head;
    else
      m_calls.erase(m_calls.begin() + std::ptrdiff_t(at));
    if (m_head == m_calls.size()) {
      Clear();
    } else if (m_head >= kCompactAfter && m_head * 2 >= m_calls.size()) {
      m_calls.erase(m_calls.begin(), m_calls.begin() + std::ptrdiff_t(m_head));
      m_head = 0;
    }
  }

  /// Moves every call of from here (from's call wins where both hold an id); from is left empty.
  void TakeAll(CCallQueue& from) {
    if (Empty()) {
      // The vectors trade places: neither thread's memory is freed.
      m_calls.swap(from.m_calls);
      m_head = from.m_head;
    } else {
      for (size_t i = from.m_head; i < from.m_calls.size(); ++i)
        Put(from.m_calls[i].first, from.m_calls[i].second);
    }
    from.Clear();
  }

  size_t Size() const { return m_calls.size() - m_head; }
  bool Empty() const { return Size() == 0; }

 private:
  // Written calls at the front are dropped in one move once they are this many and half the vector.
  static constexpr size_t kCompactAfter = 4096;

  // Index of the first call from m_head on whose id is not below id.
  size_t Place(uint32_t id) const {
    auto it = std::lower_bound(m_calls.begin() + std::ptrdiff_t(m_head), m_calls.end(), id,
                               [](const std::pair<uint32_t, ICall*>& e, uint32_t v) { return e.first < v; });
    return size_t(it - m_calls.begin());
  }
  void Clear() {
    m_calls.clear();
    m_head = 0;
  }

  std::vector<std::pair<uint32_t, ICall*>> m_calls;  // ascending id from m_head on
  size_t m_head = 0;                                 // calls before it are written
};
