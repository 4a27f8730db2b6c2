#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "presenter/decviewbuilder.h"

/// The message-overview find without widgets: the rows a search covers, the match of a message
/// tree, and the search thread.
namespace triopane::find {

/// The options of one search.
struct Options {
  std::string text;
  bool matchCase = false;
  bool wholeWord = false;
  bool down = true;
};

/// The rows of one pass, both ends included; empty when begin > end.
struct Range {
  int64_t begin = 0;
  int64_t end = -1;
  bool empty() const { return begin > end; }
  bool operator==(const Range&) const = default;
};

/// The range of a pass over rows 0..lastRow. start is the row the first pass began at; wrapped
/// says the pass covers the end of the list (the first pass downwards, the second upwards);
/// selected is the first selected row and lastHit the row of the hit before, if any. The first
/// pass runs from the selection, past the hit, to the end in the search direction; the second
/// covers the other end up to start.
Range SearchRange(bool down, bool wrapped, int64_t start, int64_t lastRow, std::optional<int64_t> selected,
                  std::optional<int64_t> lastHit);

/// True when text matches what the options ask: equal or containing, with or without case.
bool TextMatches(const char* text, const Options& options);
/// Marks every node of the tree whose text or one of its column texts matches (its highlight
/// flag); true when any does. All nodes are visited.
bool MarkMatches(_SMtNodeInfo& root, const Options& options);

/// One search over a range on its own thread. It builds each row's tree through the given
/// function, stops at the first tree that matches and keeps a copy of its bytes; Percent (the
/// progress dialog's) follows in steps of a hundredth and is 100 when the search ends by itself.
class Worker {
 public:
  using BuildTree = std::function<int(uint64_t row, _SMtNodeInfo*& root, _SMdViewInfo*& bytes)>;

  Worker() = default;
  /// Asks a running search to stop and waits for it.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  /// Starts the search; a search still running is stopped and joined first.
  void Start(Range range, Options options, BuildTree build, std::atomic<int>* percent);
  /// Asks the search to stop before its next row.
  void RequestStop() { m_stop = true; }
  /// Waits until the thread has ended.
  void Join();

  bool Found() const { return m_found; }
  /// True when the search ended at a stop request.
  bool Stopped() const { return m_stopped; }
  /// After Join: the hit's row, tree (in the builder's arena, valid until its next tree call) and
  /// bytes (a copy the worker owns).
  uint64_t HitRow() const { return m_hitRow; }
  _SMtNodeInfo* HitTree() const { return m_hitTree; }
  _SMdViewInfo* HitBytes() { return &m_hitBytes; }
  /// Rows built so far.
  uint64_t Examined() const { return m_examined; }

 private:
  void Run(Range range, Options options, BuildTree build, std::atomic<int>* percent);

  std::thread m_thread;
  std::atomic<bool> m_stop{false}, m_stopped{false}, m_found{false};
  std::atomic<uint64_t> m_examined{0};
  uint64_t m_hitRow = 0;
  _SMtNodeInfo* m_hitTree = nullptr;
  _SMdViewInfo m_hitBytes{0, nullptr};
  std::vector<unsigned char> m_bytes;
};

}  // namespace triopane::find
