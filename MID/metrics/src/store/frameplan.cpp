/*
 * Lays out in advance what processing a message needs: the global dimensions in use, the dimension
 * sets that tables share, and the items with their values. CDimComboIndex and CGatheredCombos turn
 * the current dimension values into a combination's number or record, through hash tables probed
 * linearly. Both read those values through pointers, and Build hands out pointers into globals, so
 * that vector has to be complete before the sets are made and must not move while they are in use.
 */
#include "frameplan.h"

#include <algorithm>

#include "formula/cellmath.h"
#include "kpistore.h"
#include "metrics/kpigroup.h"
#include "metrics/kpiitem.h"
#include "metrics/measvalue.h"
#include "recordstore/recordcolumn.h"

namespace {

using kpi_combo::Hash;
using kpi_combo::Same;

constexpr size_t kWordsPerCell = 2;

// True when the value fits the one 64-bit word that the indexes compare; IPv6 is left out because
// its 16 bytes do not.
bool FixedSize(_eAppRecordDataType type) {
  return type != APP_RECORD_DATA_STRING && type != APP_RECORD_DATA_BYTES && type != APP_RECORD_DATA_BLOB &&
         type != APP_RECORD_DATA_IPV6;
}

}  // namespace

bool CKpiFramePlan::Global::FixedFromFrame() const {
  // Numbers from a frame are written by the cell's own type; nothing else writes these cells.
  return (source->source == KPI_SOURCE_PACKET || source->source == KPI_SOURCE_PACKET_LEN) &&
         FixedSize(cell->GetType());
}

// The word is the raw bits of the value union, so it must already have the form of the cell's
// type; nothing is converted here.
void CKpiFramePlan::WriteGlobal(Global& global) {
  _unRecordColumnValue value;
  value.u64 = global.word;
  kpi_cell::Store(*global.cell, {global.cell->GetType(), value});
}

CDimComboIndex::CDimComboIndex(std::vector<const CAppRecordColumn*> cells)
    : m_cells(std::move(cells)),
      m_slots(64, 0),
      m_frameKeys(2 * m_cells.size() * kWordsPerCell),
      m_fixed(false),
      m_width(m_cells.size() * kWordsPerCell) {}

CDimComboIndex::CDimComboIndex(std::vector<const uint64_t*> words)
    : m_words(std::move(words)),
      m_slots(64, 0),
      m_frameKeys(2 * m_words.size()),
      m_fixed(true),
      m_width(m_words.size()) {
  for (size_t i = 0; i < m_words.size() && i < kFixedMost; ++i) m_direct[i] = m_words[i];
}

// Returns the number of the combination the dimensions hold now, giving an unknown one the next
// number. The key is built in one half of m_frameKeys and compared with the last one in the other
// half, so a repeated combination needs no hash.
uint32_t CDimComboIndex::Find() {
  const size_t width = m_width;
  // The half not in use: with width 4 the XOR turns offset 0 into 4 and 4 into 0.
  uint64_t* const current = m_frameKeys.data() + (m_currentHalf ^ width);
  uint64_t* key = current;
  if (m_fixed) {
    for (size_t i = 0; i < width; ++i) *key++ = *m_words[i];
  } else {
    for (const CAppRecordColumn* cell : m_cells) {
      const _eAppRecordDataType type = cell->GetType();
      // Leaving here changes neither m_last nor m_currentHalf, so the previous half still holds
      // the key of m_last.
      if (!FixedSize(type)) return kNone;
      *key++ = cell->GetValue().u64;
      *key++ = uint64_t(type) | uint64_t(cell->IsPresent()) << 32;
    }
  }
  const uint64_t* const previous = m_frameKeys.data() + m_currentHalf;
  if (m_last != kNone && Same(current, previous, width)) return m_last;
  const uint64_t hash = Hash(current, width);
  const size_t mask = m_slots.size() - 1;
  uint32_t number = kNone;
  // The top bits of the hash choose the first slot. Slots hold number + 1, so that 0 can mean
  // empty.
  for (size_t slot = hash >> m_shift;; slot = (slot + 1) & mask) {
    if (m_slots[slot] == 0) {
      number = Insert(hash, current);
      break;
    }
    const uint32_t candidate = m_slots[slot] - 1;
    if (Same(current, m_keys.data() + candidate * width, width)) {
      number = candidate;
      break;
    }
  }
  // The half and m_last change together; otherwise the next comparison would return the number of
  // another key.
  m_currentHalf ^= width;
  m_last = number;
  return number;
}

uint32_t CDimComboIndex::Insert(uint64_t hash, const uint64_t* key) {
  const uint32_t number = m_count++;
  m_keys.insert(m_keys.end(), key, key + m_width);
  // At most half full, so that a probe meets an empty slot soon.
  if (size_t(m_count) * 2 > m_slots.size()) {
    // With 64 slots the 33rd combination gets here (66 > 64) and the slots become 128. Its key is
    // already stored and counted, so the loop places it too. Numbers stay as given; only the slots
    // change.
    m_slots.assign(m_slots.size() * 2, 0);
    --m_shift;
    const size_t width = m_width;
    for (uint32_t n = 0; n < m_count; ++n) {
      size_t slot = Hash(m_keys.data() + n * width, width) >> m_shift;
      while (m_slots[slot]) slot = (slot + 1) & (m_slots.size() - 1);
      m_slots[slot] = n + 1;
    }
    return number;
  }
  size_t slot = hash >> m_shift;
  while (m_slots[slot]) slot = (slot + 1) & (m_slots.size() - 1);
  m_slots[slot] = number + 1;
  return number;
}

void CGatheredCombos::Reset(std::vector<const uint64_t*> words, size_t sources) {
  m_words = std::move(words);
  m_width = uint32_t(m_words.size());
  for (size_t i = 0; i < std::size(m_direct); ++i) m_direct[i] = i < m_width ? m_words[i] : nullptr;
  m_sums = 3 * sources;
  // Rounded up to whole lines, so that each record starts on a line of its own and the divisions
  // by kLineWords below leave no remainder.
  m_stride = (kKey + m_width + m_sums + kLineWords - 1) / kLineWords * kLineWords;
  constexpr unsigned kFirstBits = 6;  // 64 slots to begin with
  const size_t slots = size_t(1) << kFirstBits;
  m_records.assign(slots * m_stride / kLineWords, Line{});
  m_combos.assign(slots, 0);
  m_mask = slots - 1;
  m_shift = 64 - kFirstBits;
  m_count = 0;
  m_touched.clear();
}

// Gives the slot of the key, or the free one where it belongs. The probe ends because Mark grows
// the table before it is more than half full.
size_t CGatheredCombos::SlotFor(const uint64_t* key) {
  size_t slot = SlotOf(key, m_width);
  while (Record(slot)[kMark] != 0 && !Same(key, Record(slot) + kKey, m_width)) slot = (slot + 1) & m_mask;
  return slot;
}

// Ties the combination the words hold now to its number and stamps it with the epoch. The epoch
// must not be 0, since a mark of 0 reads as a free slot, and m_width must not exceed kMostWords.
void CGatheredCombos::Mark(uint32_t combo, uint64_t epoch) {
  uint64_t key[kMostWords] = {};
  for (size_t i = 0; i < m_width; ++i) key[i] = *m_words[i];
  uint64_t* record = Record(SlotFor(key));
  if (record[kMark] == 0) {
    if ((size_t(m_count) + 1) * 2 > m_combos.size()) {
      Grow();
      // Grow has moved the records, so the slot has to be looked up again.
      record = Record(SlotFor(key));
    }
    ++m_count;
    std::copy(key, key + m_width, record + kKey);
    m_combos[size_t(record - Record(0)) / m_stride] = combo;
  }
  // Only kListed is carried over from the old mark; the record's sums are left as they are.
  record[kMark] = (record[kMark] & kListed) | epoch;
}

void CGatheredCombos::Grow() {
  // Twice as many slots; every record moves to its place there, the touched ones in their order.
  std::vector<Line> old = std::move(m_records);
  std::vector<uint32_t> oldCombos = std::move(m_combos);
  const size_t slots = oldCombos.size() * 2;
  m_records.assign(slots * m_stride / kLineWords, Line{});
  m_combos.assign(slots, 0);
  m_mask = slots - 1;
  --m_shift;
  std::vector<uint32_t> moved(oldCombos.size(), 0);
  for (size_t at = 0; at < oldCombos.size(); ++at) {
    const uint64_t* const from = old.data()->word + at * m_stride;
    if (from[kMark] == 0) continue;
    const size_t slot = SlotFor(from + kKey);
    std::copy(from, from + m_stride, Record(slot));
    m_combos[slot] = oldCombos[at];
    moved[at] = uint32_t(slot);
  }
  // m_touched holds slot positions, which mean nothing in the new table until translated.
  for (uint32_t& at : m_touched) at = moved[at];
}

void CKpiFramePlan::Build(CKpiIO& store) {
  globals.clear();
  sets.clear();
  tables.clear();
  items.clear();
  for (auto& [name, global] : store.GlobalDimensions())
    if (global.inUse) {
      Global& planned = globals.emplace_back();
      planned.value = global.value.get();
      planned.cell = global.value->getValue();
      planned.source = global.value->getValueDataSrc();
      planned.lazy = planned.FixedFromFrame();
      planned.packet = planned.source->source == KPI_SOURCE_PACKET;
      planned.protocolId = uint32_t(planned.source->protocolId);
      planned.ieId = uint32_t(planned.source->ieId);
      // The same three cases as in kpi_number::ValueOf, where a packet value of 0xFFFFFFFF becomes
      // -1 in a 64-bit cell but stays 4294967295 as a length.
      switch (planned.cell->GetType()) {
        case APP_RECORD_DATA_IPV4:
        case APP_RECORD_DATA_INT32:
        case APP_RECORD_DATA_UINT32:
          planned.take = Global::Take::kLow32;
          break;
        case APP_RECORD_DATA_INT64:
        case APP_RECORD_DATA_UINT64:
          planned.take = Global::Take::kWide;
          break;
        case APP_RECORD_DATA_DOUBLE:
          planned.take = Global::Take::kDouble;
          break;
        default:
          break;
      }
      // The first 64 globals get a bit each, the third one 4 for example; later ones get 0, as a
      // wider shift would be undefined.
      planned.bit = globals.size() <= 64 ? uint64_t(1) << (globals.size() - 1) : 0;
      planned.word = planned.cell->GetValue().u64;
    }
  for (auto& [name, table] : store.DimTables()) {
    std::vector<size_t> over;
    bool inUse = true;
    for (const auto& dimension : table->Dimensions()) {
      const CMeasValue* value = dimension.second;
      auto global =
          std::find_if(globals.begin(), globals.end(), [&](const Global& g) { return g.value == value; });
      if (global == globals.end()) {
        inUse = false;
        break;
      }
      over.push_back(size_t(global - globals.begin()));
    }
    size_t set = SIZE_MAX, inSet = 0;
    if (inUse) {
      // Tables over the same globals in the same order share one set, so their combination is
      // looked up once for all of them.
      auto same = std::find_if(sets.begin(), sets.end(), [&](const DimSet& s) { return s.globals == over; });
      if (same == sets.end()) {
        std::vector<const CAppRecordColumn*> cells;
        std::vector<const uint64_t*> words;
        for (size_t g : over) {
          cells.push_back(globals[g].cell);
          if (globals[g].lazy) words.push_back(&globals[g].word);
        }
        // One word per dimension is enough only if every global is lazy; a single other one makes
        // the whole set read cells, with two words each.
        if (words.size() == over.size())
          sets.emplace_back(over, CDimComboIndex(std::move(words)));
        else
          sets.emplace_back(over, CDimComboIndex(std::move(cells)));
        same = sets.end() - 1;
      }
      set = size_t(same - sets.begin());
      same->tables.push_back(tables.size());
      inSet = same->tables.size() - 1;
    }
    // A table with a dimension not in use is planned too, with set SIZE_MAX, so positions here
    // follow the order of store.DimTables().
    Table& planned = tables.emplace_back();
    planned.table = table.get();
    planned.item = table->Item();
    planned.set = set;
    planned.inSet = inSet;
  }
  for (CKpiGroup* group : store.Groups()) {
    std::list<CKpiItem*>* list = nullptr;
    group->GetAllKpiItems(list);
    for (CKpiItem* item : *list) {
      CKpiItem::ColumnMap* values = nullptr;
      item->GetAllMeasValues(values);
      Item& planned = items.emplace_back();
      planned.item = item;
      for (auto& [name, value] : *values)
        planned.values.push_back({value->getValue(), value->getValueDataSrc()});
    }
  }
  // The mask joins the bits of the set's globals: globals 0 and 2 give 1 | 4 = 5. One global
  // without a bit makes it 0, since a partial mask would hide that global's changes.
  for (DimSet& set : sets)
    for (size_t g : set.globals) {
      if (!globals[g].bit) {
        set.mask = 0;
        break;
      }
      set.mask |= globals[g].bit;
    }
  // Sets over more globals first; a set whose globals another one holds too takes its number
  // from that set's.
  setOrder.clear();
  for (size_t i = 0; i < sets.size(); ++i) setOrder.push_back(i);
  std::stable_sort(setOrder.begin(), setOrder.end(),
                   [&](size_t a, size_t b) { return sets[a].globals.size() > sets[b].globals.size(); });
  for (size_t i = 0; i < sets.size(); ++i) {
    DimSet& set = sets[i];
    if (!set.combos.Fixed()) continue;
    // For example, a set over {0, 2} takes its number from one over {0, 1, 2}. Asking for strictly
    // more globals rules out circles and puts the source earlier in setOrder. std::includes relies
    // on both index lists being in ascending order.
    for (size_t j = 0; j < sets.size() && set.from == SIZE_MAX; ++j)
      if (j != i && sets[j].combos.Fixed() && sets[j].globals.size() > set.globals.size() &&
          std::includes(sets[j].globals.begin(), sets[j].globals.end(), set.globals.begin(),
                        set.globals.end()))
        set.from = j;
  }
  SetUpSummingItems();
  SetUpFast();
  message = 0;
  dirty = globalsPending = wordsPending = false;
}
