#pragma once

#include <cstdint>
#include <vector>

#include "kpitables.h"

class CAppRecordColumn;
class CDimValueTimeOutKeyManager;
class CKpiIO;
class CKpiItem;
class CMeasValue;
struct _SKpiDataSrc;

/// Numbers the combinations of values that a set of dimension cells has held, by the values'
/// type, presence and eight value bytes: two cells give the same number exactly when
/// CKpiDimTableIO would find their key by the same bytes. Values of a variable size (texts,
/// bytes, IPv6 addresses) have no number; their tables look them up by their bytes.
class CDimComboIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit CDimComboIndex(std::vector<const CAppRecordColumn*> cells);
  /// The number of the cells' current values (numbers count up from 0 as combinations come), or
  /// kNone.
  uint32_t Current();

 private:
  uint32_t Insert(uint64_t hash, const uint64_t* key);

  std::vector<const CAppRecordColumn*> m_cells;
  std::vector<uint64_t> m_keys;   // every combination's words, by number
  std::vector<uint32_t> m_slots;  // open addressing: number + 1, 0 empty; a power of two long
  // This frame's and the previous frame's values (value, then type and presence, per cell): the
  // two halves take turns, so that the previous values are never copied.
  std::vector<uint64_t> m_frameKeys;
  size_t m_width;
  size_t m_currentHalf = 0;
  uint32_t m_last = kNone;
  uint32_t m_count = 0;
};

/// What the node does for every frame, laid out once from the store's definitions: the global
/// dimensions in use, the dimension tables with the sets of values they are keyed by, and every
/// item with its measured values. Pointers into the store: rebuilt whenever the store's
/// definitions change.
struct CKpiFramePlan {
  struct Global {
    CMeasValue* value;
    CAppRecordColumn* cell;
    const _SKpiDataSrc* source;
    uint64_t filled = 0;  // the number of the message that filled it last
  };
  /// Dimensions that one or more tables share: their values are numbered once per frame.
  struct DimSet {
    std::vector<size_t> globals;
    CDimComboIndex combos;
    uint32_t current = CDimComboIndex::kNone;
    bool complete = false;
  };
  struct Table {
    CKpiDimTableIO* table;
    CKpiItem* item;
    size_t set;  // in sets; SIZE_MAX: a dimension is not in use
    /// The table's entry of a combination, with a cache of its value of its own, at hand in
    /// one array.
    struct Slot {
      CKpiDimTableIO::KeyEntry* entry = nullptr;
      CKpiItem::DimKeyCache cache;
    };
    std::vector<Slot> byCombo;
    CDimValueTimeOutKeyManager* manager = nullptr;  // the table's, once it was asked for
  };
  struct Measured {
    CAppRecordColumn* cell;
    const _SKpiDataSrc* source;
  };
  struct Item {
    CKpiItem* item;
    std::vector<Measured> values;  // name order
  };

  /// Lays the plan out over the store's global dimensions, dimension tables and items.
  void Build(CKpiIO& store);

  std::vector<Global> globals;  // in use, name order
  std::vector<DimSet> sets;
  std::vector<Table> tables;  // name order
  std::vector<Item> items;    // group order, then list order
  uint64_t message = 0;       // the message being processed
};
