#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Nucleus/timevalue.h"
#include "kpitables.h"
#include "platform/export.h"

class CAppRecordColumn;
class CDimValueTimeOutKeyManager;
class CKpiIO;
class CKpiItem;
class CMeasValue;
struct _SKpiDataSrc;

namespace kpi_combo {

// The words folded and multiplied: a table takes the top bits of the product, which every bit
// of the words reaches (a key's varying byte may sit anywhere in its words).
inline uint64_t Hash(const uint64_t* words, size_t count) {
  uint64_t folded = count ? words[0] : 0;
  for (size_t i = 1; i < count; ++i) folded = (folded << 32 | folded >> 32) ^ words[i];
  return folded * 0x9e3779b97f4a7c15ull;
}

// A few words compared in place (a library compare would be a call for every frame).
inline bool Same(const uint64_t* a, const uint64_t* b, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace kpi_combo

/// Numbers the combinations of values that a set of dimension cells has held, by the values'
/// type, presence and eight value bytes: two cells give the same number exactly when
/// CKpiDimTableIO would find their key by the same bytes. Values of a variable size (texts,
/// bytes, IPv6 addresses) have no number; their tables look them up by their bytes.
class CDimComboIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  /// By the cells' type, presence and value.
  explicit CDimComboIndex(std::vector<const CAppRecordColumn*> cells);
  /// By value words alone, for cells that keep their type and presence (numbers from the frame):
  /// words are the values the cells hold or are about to hold.
  explicit CDimComboIndex(std::vector<const uint64_t*> words);
  bool Fixed() const { return m_fixed; }
  /// The number of the cells' current values (numbers count up from 0 as combinations come), or
  /// kNone.
  [[gnu::always_inline]] uint32_t Current() {
    // Sets of one or two numbers from the frame (the common ones) compare and hash unrolled.
    if (m_fixed && m_width == 1) return FindFixed<1>();
    if (m_fixed && m_width == 2) return FindFixed<2>();
    return Find();
  }

 private:
  static constexpr size_t kFixedMost = 2;
  template <size_t kWidth>
  uint32_t FindFixed() {
    uint64_t key[kWidth];
    bool same = m_last != kNone;
    for (size_t i = 0; i < kWidth; ++i) {
      key[i] = *m_direct[i];
      same = same && key[i] == m_previous[i];
    }
    if (same) return m_last;
    for (size_t i = 0; i < kWidth; ++i) m_previous[i] = key[i];
    const uint64_t hash = kpi_combo::Hash(key, kWidth);
    const uint32_t* const slots = m_slots.data();
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash >> m_shift;; slot = (slot + 1) & mask) {
      const uint32_t n = slots[slot];
      if (n == 0) return m_last = Insert(hash, key);
      if (kpi_combo::Same(key, m_keys.data() + size_t(n - 1) * kWidth, kWidth)) return m_last = n - 1;
    }
  }
  // Current for any cells.
  uint32_t Find();
  uint32_t Insert(uint64_t hash, const uint64_t* key);

  std::vector<const CAppRecordColumn*> m_cells;
  std::vector<const uint64_t*> m_words;
  std::vector<uint64_t> m_keys;   // every combination's words, by number
  std::vector<uint32_t> m_slots;  // open addressing: number + 1, 0 empty; a power of two long
  unsigned m_shift = 64 - 6;      // a hash's top bits pick a slot
  // This frame's and the previous frame's values (value, then unless fixed type and presence,
  // per cell): the two halves take turns, so that the previous values are never copied.
  std::vector<uint64_t> m_frameKeys;
  bool m_fixed;
  size_t m_width;
  size_t m_currentHalf = 0;
  // Fixed sets of up to kFixedMost words: the words, and the previous frame's values.
  const uint64_t* m_direct[kFixedMost] = {};
  uint64_t m_previous[kFixedMost] = {};
  uint32_t m_last = kNone;
  uint32_t m_count = 0;
};

/// The combinations of the root set of a frame plan that its messages only gather (numbered as
/// the set's CDimComboIndex numbers them), found by their value words: each combination's ready
/// mark, what its messages gathered since the last flush and its key in one record, a cache line
/// for up to two words and one source. The records are the hash table's slots, so that a message
/// touches one line, whose place follows from the key.
class TALVEX_EXPORT CGatheredCombos {
 public:
  static constexpr size_t kMostWords = 8;  // value words a set may have to be gathered
  /// Over the set's value words; every record sums the sources' three addends.
  void Reset(std::vector<const uint64_t*> words, size_t sources);
  /// The record of the combination of the current words when that was marked ready in epoch;
  /// NULL otherwise.
  [[gnu::always_inline]] uint64_t* Find(uint64_t epoch) {
    if (m_width == 1) return FindIn<1>(epoch);
    if (m_width == 2) return FindIn<2>(epoch);
    return FindIn<0>(epoch);
  }
  /// Marks the combination of the current words, numbered combo, ready in epoch.
  void Mark(uint32_t combo, uint64_t epoch);
  /// A message of the combination whose record Find gave, its use numbers after base: gives
  /// the record's sums, to add the sources' three addends to, side by side.
  [[gnu::always_inline]] uint64_t* Gather(uint64_t* record, uint64_t base, const _STimeVal& time) {
    if (!(record[kMark] & kListed)) {
      record[kMark] |= kListed;
      m_touched.push_back(uint32_t((record - Record(0)) / m_stride));
    }
    record[kBase] = base;
    record[kTime] = uint64_t(uint32_t(time.tv_sec)) | uint64_t(uint32_t(time.tv_usec)) << 32;
    return record + kKey + m_width;
  }
  /// Calls f(combo, base, time, sums) for every combination gathered since the last call, in
  /// the order they were first gathered, and starts them again from nothing gathered; before
  /// each, ahead(combo) for the combination kAhead later, so that its data can be asked for.
  template <size_t kAhead, typename A, typename F>
  void Spread(A&& ahead, F&& f) {
    for (size_t t = 0; t < m_touched.size(); ++t) {
      if (t + kAhead < m_touched.size()) ahead(m_combos[m_touched[t + kAhead]]);
      const uint32_t at = m_touched[t];
      uint64_t* const record = Record(at);
      uint64_t* const sums = record + kKey + m_width;
      f(m_combos[at], record[kBase],
        _STimeVal{int32_t(uint32_t(record[kTime])), int32_t(uint32_t(record[kTime] >> 32))}, sums);
      record[kMark] &= ~kListed;
      std::fill(sums, sums + m_sums, 0);
    }
    m_touched.clear();
  }

 private:
  // A record's words: the epoch of its ready mark (0: an empty slot) with kListed while touched,
  // the store's use count before its last message, that message's time, the key, the sums.
  static constexpr size_t kMark = 0, kBase = 1, kTime = 2, kKey = 3;
  static constexpr uint64_t kListed = uint64_t(1) << 63;
  struct alignas(64) Line {
    uint64_t word[8];
  };
  static constexpr size_t kLineWords = sizeof(Line) / sizeof(uint64_t);
  uint64_t* Record(size_t slot) { return m_records.data()->word + slot * m_stride; }
  size_t SlotOf(const uint64_t* key, size_t width) const {
    return size_t(kpi_combo::Hash(key, width) >> m_shift);
  }
  // kWidth 0: any width.
  template <size_t kWidth>
  uint64_t* FindIn(uint64_t epoch) {
    const size_t width = kWidth ? kWidth : m_width;
    uint64_t key[kWidth ? kWidth : kMostWords] = {};
    for (size_t i = 0; i < width; ++i) key[i] = kWidth ? *m_direct[i] : *m_words[i];
    for (size_t slot = SlotOf(key, width);; slot = (slot + 1) & m_mask) {
      uint64_t* const record = Record(slot);
      if (record[kMark] == 0) return nullptr;
      if (kpi_combo::Same(key, record + kKey, width))
        return (record[kMark] & ~kListed) == epoch ? record : nullptr;
    }
  }
  // The combination's slot, or the empty one where it goes.
  size_t SlotFor(const uint64_t* key);
  void Grow();

  // What a message reads first.
  const uint64_t* m_direct[2] = {};  // the first words
  std::vector<Line> m_records;       // the slots, m_stride words each; at most half of them used
  size_t m_mask = 0;
  size_t m_stride = 0;
  uint32_t m_width = 0;
  uint32_t m_shift = 64;
  std::vector<uint32_t> m_touched;  // slots gathered since the last spread
  size_t m_sums = 0;
  std::vector<const uint64_t*> m_words;
  std::vector<uint32_t> m_combos;  // by slot, its combination's number
  uint32_t m_count = 0;            // combinations marked
};

/// What the node does for every frame, laid out once from the store's definitions: the global
/// dimensions in use, the dimension tables with the sets of values they are keyed by, and every
/// item with its measured values. Pointers into the store: rebuilt whenever the store's
/// definitions change.
///
/// Items that only count or sum ("n = n + 1", "bytes = bytes + len": integers, one measured
/// value from the frame, no interval of 0, a final formula that changes nothing but the KPI
/// value) add to plain numbers here instead of running their formula: per item, or per value
/// of its one dimension table. Flush puts the sums, the measured value's last number and the
/// values' last uses into the item's cells and time-out keys; the store flushes before anything
/// reads them (ticks, rows, Stop).
struct TALVEX_EXPORT CKpiFramePlan {
  /// A global dimension in use: what a message reads of it first, a cache line each.
  struct alignas(64) Global {
    // FixedFromFrame: the value word comes here first and reaches the cell when WriteGlobals
    // runs.
    uint64_t word = 0;
    uint64_t filled = 0;  // the number of the message that filled it last
    // Lazy: where the number comes from and how the cell's type takes it, at hand without
    // reading the source or the cell.
    uint32_t protocolId = 0;
    uint32_t ieId = 0;
    enum class Take : uint8_t { kNothing, kLow32, kWide, kDouble };
    Take take = Take::kNothing;
    bool packet = false;   // from an IE (else the frame's length)
    bool pending = false;  // word is not yet in the cell
    bool lazy = false;
    uint64_t bit = 0;  // its bit in filledMask, 0 beyond 64 globals
    CMeasValue* value = nullptr;
    CAppRecordColumn* cell = nullptr;
    const _SKpiDataSrc* source = nullptr;
    /// A number from the frame into a fixed-size cell: the cell keeps its type and presence.
    bool FixedFromFrame() const;
  };
  /// Dimensions that one or more tables share: their values are numbered once per frame.
  struct DimSet {
    DimSet(std::vector<size_t> over, CDimComboIndex index)
        : globals(std::move(over)), combos(std::move(index)) {}
    std::vector<size_t> globals;
    CDimComboIndex combos;
    std::vector<size_t> tables;  // the tables over it, name order
    uint64_t mask = 0;           // the bits of its globals; 0: more globals than bits
    /// A set over these globals and more (numbered first), whose combination decides this
    /// one's: by its number, this set's number (kNone: not met yet).
    size_t from = SIZE_MAX;
    std::vector<uint32_t> byFrom;
    uint32_t current = CDimComboIndex::kNone;  // the number of the message currentMessage
    uint64_t currentMessage = 0;
    /// What a frame of a ready combination touches, by combination, apart from the definitions:
    /// the epoch in which every table over the set found its summing slot of that combination
    /// ready, so that a use only needs noting, and that use, noted once for all the set's tables
    /// (they took the use numbers up to last, in the order of tables).
    struct Hot {
      uint64_t ready = 0;
      uint64_t last = 0;
      _STimeVal time{0, 0};
      bool listed = false;  // in used
    };
    std::vector<Hot> hot;
    std::vector<uint32_t> used;  // combinations noted for all tables since the last flush
    /// The summing tables' sums since the last flush, by combination, the set's tables side by
    /// side.
    std::vector<uint64_t> sums;
    /// By table of the set: how its item's addend of the message is made (now NULL: it does not
    /// sum).
    struct Adder {
      const uint64_t* now = nullptr;
      uint64_t factor = 0;
      size_t summed = SIZE_MAX;
      size_t word = 0;  // now's place among the sources' now3 words
    };
    std::vector<Adder> adders;
    /// The use numbers the sets up to this one in setOrder take per message.
    size_t usesThrough = 0;
  };
  struct Table {
    CKpiDimTableIO* table = nullptr;
    CKpiItem* item = nullptr;
    size_t set = SIZE_MAX;  // in sets; SIZE_MAX: a dimension is not in use
    size_t inSet = 0;       // its place among the set's tables
    /// The table's entry of a combination, with a cache of its value of its own, at hand in
    /// one array; for a summing item also the value's last use (its sum is the set's).
    struct Slot {
      CKpiDimTableIO::KeyEntry* entry = nullptr;
      CKpiItem::DimKeyCache cache;
      uint64_t interval = UINT64_MAX;  // the item's IntervalsEnded() when the value entered its interval
      uint64_t lastUse = 0;            // the store's use number of its last use, not yet told
      _STimeVal lastTime{0, 0};
      bool listed = false;  // in used
      /// The time-out key of the value the slot held at its last spread: the spread asks for it
      /// ahead with the value's lines (a stale one costs a line for nothing).
      const void* keyAhead = nullptr;
    };
    std::vector<Slot> byCombo;
    CDimValueTimeOutKeyManager* manager = nullptr;  // the table's, once it was asked for
    size_t sums = SIZE_MAX;                         // in summed: the item that sums per value here
    std::vector<uint32_t> used;                     // slots used since the last flush
  };
  struct Measured {
    CAppRecordColumn* cell;
    const _SKpiDataSrc* source;
  };
  struct Item {
    CKpiItem* item = nullptr;
    std::vector<Measured> values;  // name order
    size_t summed = SIZE_MAX;      // in summed: it adds to a plain number instead of running its formula
  };
  /// A value of the frame that summing items measure, fetched once per message for all of them.
  struct alignas(64) SumSource {
    uint32_t number = 0;      // the last number, while pending
    uint32_t protocolId = 0;  // packet: the IE, at hand without reading the source
    uint32_t ieId = 0;
    uint32_t frameNumber = 0;  // this message's number, fetched before it is pending
    bool packet = false;       // from an IE (else a length)
    bool pending = false;      // number is not yet in the items' measured cells
    bool seen = false;         // there in some message since the last flush: its items computed
    bool now = false;          // there in this message
    bool numberNow = false;    // there as a number in this message
    // The latest number as a signed and as an unsigned 32-bit number (this message's once
    // fetched)
    uint64_t asSigned = 0;
    uint64_t asUnsigned = 0;
    /// This message's addends: the number unsigned, signed, and 1 for a literal's count; all 0
    /// when the message does not have the source.
    uint64_t now3[3] = {0, 0, 0};
    const _SKpiDataSrc* source = nullptr;
  };
  /// A summing item as the frames add to it.
  struct Summed {
    const uint64_t* addend = nullptr;  // constant, or its source's number as its cell holds it
    // This message's addend is factor times *now: the source's number (factor 1) or its count
    // (factor constant).
    const uint64_t* now = nullptr;
    uint64_t factor = 1;
    uint64_t constant = 0;  // a literal's integer
    size_t word = 0;        // now's place among the sources' now3 words
    uint64_t sum = 0;       // not dimension indexed: the sum since the last flush
    uint32_t source = 0;    // in sources
    bool literal = false;
    bool sign = false;        // the measured number is read as a signed 32-bit one
    bool active = true;       // false once it runs its formula again
    size_t item = 0;          // in items
    size_t table = SIZE_MAX;  // dimension indexed: its one table, where its values' sums are
  };

  /// Lays the plan out over the store's global dimensions, dimension tables and items.
  void Build(CKpiIO& store);
  /// True when this message filled every global of the set.
  bool Complete(const DimSet& set) const {
    if (set.mask) return (filledMask & set.mask) == set.mask;
    for (size_t g : set.globals)
      if (globals[g].filled != message) return false;
    return true;
  }
  /// The number of the set's current combination (the set is complete).
  uint32_t Number(DimSet& set) {
    uint32_t number;
    if (set.from != SIZE_MAX && sets[set.from].currentMessage == message &&
        sets[set.from].current != CDimComboIndex::kNone) {
      const uint32_t wider = sets[set.from].current;
      if (wider < set.byFrom.size() && set.byFrom[wider] != CDimComboIndex::kNone) {
        number = set.byFrom[wider];
      } else {
        number = set.combos.Current();
        if (set.byFrom.size() <= wider) set.byFrom.resize(size_t(wider) + 1, CDimComboIndex::kNone);
        set.byFrom[wider] = number;
      }
    } else {
      number = set.combos.Current();
    }
    set.current = number;
    set.currentMessage = message;
    return number;
  }
  /// Puts the value words of the lazy global dimensions into their cells (before anything but
  /// the combination numbers reads them).
  void WriteGlobals() {
    if (!globalsPending) return;
    globalsPending = false;
    const bool all = wordsPending;
    wordsPending = false;
    for (Global& global : globals)
      if (global.pending || (all && global.lazy)) {
        global.pending = false;
        WriteGlobal(global);
      }
  }
  static void WriteGlobal(Global& global);
  /// Finds the items that can sum, with their sources and tables.
  void SetUpSummingItems();
  /// This message's addend of a summing item; 0 when the message does not have its source.
  uint64_t AddendNow(const Summed& s) const {
    if (!cellAddends) return s.factor * *s.now;
    const SumSource& source = sources[s.source];
    if (!source.now) return 0;
    // No number now or pending: the IE came as no number, and the cell holds what it held.
    return source.pending || source.numberNow || s.literal ? *s.addend : CellAddend(s);
  }
  /// The sum of the summing table's value of the combination since the last flush.
  uint64_t& SumOf(const Table& table, uint32_t combo) {
    DimSet& set = sets[table.set];
    const size_t width = set.tables.size();
    if (set.sums.size() <= size_t(combo) * width + table.inSet)
      set.sums.resize((size_t(combo) + 1) * width, 0);
    return set.sums[size_t(combo) * width + table.inSet];
  }
  /// Adds this message's addend of every summing item that sums on its own (those of a table add
  /// theirs as the table notes the value's use).
  void Sum() {
    for (size_t i : ownSums) {
      Summed& s = summed[i];
      s.sum += AddendNow(s);
    }
  }
  /// Puts what the summing items keep here into their cells, tells the time-out managers the
  /// last uses of their values, and starts the sums again from zero.
  void Flush();
  /// Hands what the root set gathered to every set's use marks and sums.
  void SpreadGathered();
  /// Whether a frame plan can take messages: no formula items; global dimensions that are
  /// numbers from the frame, all of them filled; one root set of a fixed size, and every other
  /// set numbered from it; every table over a set sums. A message that fills every global and
  /// whose root combination was found ready with all sets' in this epoch then only gathers
  /// its addends and its use under that combination (see fastRoot).
  void SetUpFast();
  /// Values are dropped only as the time-out managers tick: after they did, a drop makes every
  /// combination ready again by a message (so that messages read no drop counts).
  void SeeDrops();
  /// Makes the item run its formula from now on (flushing first).
  void StopSumming(Summed& item);
  /// The addend of a summing item whose measured cell holds it (its IE came as no number).
  uint64_t CellAddend(const Summed& item) const;

  // What every message reads, side by side in a few cache lines.
  alignas(64) uint64_t message = 0;  // the message being processed
  /// Changes whenever a slot or a summing item may have changed, or a value was dropped: the
  /// root's gathering marks of earlier ones no longer hold. An interval's end leaves them: a
  /// gathered value enters the interval when it is spread.
  uint64_t slotEpoch = 1;
  uint64_t filledMask = 0;      // the bits of the globals this message filled
  uint64_t allGlobals = 0;      // the bits of all globals
  size_t fastRoot = SIZE_MAX;   // in sets: the root set while the plan takes messages fast
  size_t usesPerMessage = 0;    // use numbers a message of every set takes
  bool dirty = false;           // something to flush
  bool globalsPending = false;  // some global's word is not yet in its cell
  /// A message filled the words of all lazy globals (and no pending marks): every one of them
  /// holds a value of a frame that its cell may not have yet.
  bool wordsPending = false;
  /// A source of this message came as no number with none pending: its items' addends are what
  /// their cells hold.
  bool cellAddends = false;
  std::vector<Global> globals;  // in use, name order
  std::vector<SumSource> sources;
  CGatheredCombos gathering;  // the root set's combinations that messages only gather

  std::vector<DimSet> sets;
  std::vector<size_t> setOrder;      // the order in which sets are numbered: more globals first
  std::vector<Table> tables;         // name order
  std::vector<Item> items;           // group order, then list order
  std::vector<size_t> formulaItems;  // the items that run their formulas, in order
  std::vector<Summed> summed;
  std::vector<size_t> ownSums;  // in summed: the active items without a table
  /// Changes whenever a slot, a value's drops, an interval or a summing item may have changed:
  /// the sets' ready marks of earlier epochs no longer hold.
  uint64_t epoch = 1;
  /// The items of the tables over the sets, with their drops when the marks were last valid.
  struct Watched {
    const CKpiItem* item;
    uint64_t drops;
  };
  std::vector<Watched> watched;
  /// The sources' now3 words of the gathered messages, for the summing items without a table
  /// (summed as they are spread).
  std::vector<uint64_t> ownWords;
  /// A table over a set as a spread reads it: how a root combination gives the set's (none:
  /// the set is the root), the table's slots, its item with the item's intervals ended, its
  /// time-out manager, its addend's factor and word, and its use number after a message's base.
  struct Lane {
    const uint32_t* byFrom;
    Table::Slot* slots;
    CKpiItem* item;
    uint64_t interval;
    CDimValueTimeOutKeyManager* manager;
    uint64_t factor;
    size_t word;
    uint64_t use;
  };
  std::vector<Lane> lanes;  // made again by every spread
};
