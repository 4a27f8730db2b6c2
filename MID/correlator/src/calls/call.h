#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Nucleus/timevalue.h"
#include "correlator/call.h"
#include "platform/export.h"
#include "store/reentrantlock.h"
#include "values/corrkeyset.h"

class CAppRecordColumn;
class CCallIO;
class CCallPool;
class SessionInterface;
struct _CtiNodeInfo;
struct _SFrame;
struct _SIE_Value;
struct _SRecordDataDef;
enum _eAppRecordDataType : uint32_t;

/// The columns every call table has. The frame list holds the call's frame references: 8 bytes
/// per frame, its 64-bit number in the session, low word first.
inline constexpr char kFrameListColumn[] = "frame_id_blob";
inline constexpr char kCallIdColumn[] = "Call ID";
inline constexpr char kCallStatusColumn[] = "Call Status";
inline constexpr char kCallDurationColumn[] = "Call Duration";

/// A call: built by the engine from the messages that correlate to it, written by the call store
/// as one row of its instance's call table, and refilled from stored rows by the store for the
/// views. The engine changes it on the pipeline thread, the store's writer reads its columns once
/// it has ended, the views read it on the GUI thread: every read or change of the texts, values
/// and frame list holds the call store's lock. Made with a reference count of 1 and freed by the
/// Release that drops the last reference, or kept for the instance's next call when it came from
/// the instance's pool (CCallPool).
class TALVEX_EXPORT CCall final : public ICall {
 public:
  /// Initial size of the frame list and the step it grows by, in bytes.
  static constexpr uint32_t kFrameListStart = 4096;
  static constexpr uint32_t kFrameListStep = 8192;

  /// A call of the instance name in store (which gives the lock, and with withColumns the
  /// instance's call-table columns, each made empty and not set); store may be NULL (no columns).
  CCall(std::string instanceName, CCallIO* store, SessionInterface* session, bool withColumns);
  CCall(const CCall&) = delete;
  CCall& operator=(const CCall&) = delete;

  // ICall
  uint32_t GetCallId() override { return m_callId.load(std::memory_order_acquire); }
  int GetColumnTexts(std::map<std::string, std::string>& out) override;
  int AddFrameRef(uint32_t low, uint32_t high, int unused) override;
  int Reserved3(int, int) override { return 0; }
  int GetSavedParas(std::map<std::string, std::string>& out) override;
  int GetFrameRef(uint32_t index, uint32_t out[2], char* flag) override;
  uint32_t GetFrameCount() override;
  int AddRef() override;
  int Release() override;
  int GetRecordColumns(std::map<std::string, CAppRecordColumn*>& out) override;
  int GetStatus() override { return m_status.load(std::memory_order_acquire); }
  /// The first correlation id given to the call; -1 before.
  virtual int32_t GetInternalId() { return m_internalId; }

  void SetCallId(uint32_t id) { m_callId.store(id, std::memory_order_release); }
  /// Status, the "Call Status" column's byte and its text.
  void SetStatus(int32_t status);
  const _STimeVal& GetBeginTime() const { return m_beginTime; }
  void SetBeginTime(const _STimeVal& t) { m_beginTime = t; }
  void SetLastActivity(const _STimeVal& t) { m_lastActivity = t; }
  const _STimeVal& GetLastActivity() const { return m_lastActivity; }
  _STimeVal* LastActivityAddress() { return &m_lastActivity; }
  CCall* GetPrevious() const { return m_previous; }
  void SetPrevious(CCall* call) { m_previous = call; }
  CCall* GetNext() const { return m_next; }
  void SetNext(CCall* call) { m_next = call; }
  int32_t GetCorrelationId() const { return m_correlationId; }
  /// The first id given also becomes the internal id.
  void SetCorrelationId(int32_t id);
  int32_t GetCallStatValue() const { return m_callStatValue; }
  void SetCallStatValue(int32_t value) { m_callStatValue = value; }
  std::string GetInstanceName() const { return m_instanceName; }
  bool IsModified() const { return m_modified; }

  /// The keys registered for the call (the engine's correlation index refers to them).
  std::list<std::unique_ptr<_SCorrKeyEntry>>& GetRelatedEntries() { return m_relatedEntries; }
  void AddRelatedEntry(std::unique_ptr<_SCorrKeyEntry> entry) {
    m_relatedEntries.push_back(std::move(entry));
  }
  /// Removes nothing; 0.
  int RemoveRelatedEntry(const _SCorrKeyEntry*) { return 0; }
  /// The keys saved in the call.
  std::deque<std::unique_ptr<_SCorrKeyEntry>>& GetSavedEntries() { return m_savedEntries; }
  void AddSavedEntry(std::unique_ptr<_SCorrKeyEntry> entry) { m_savedEntries.push_back(std::move(entry)); }
  /// Frees every saved entry.
  void FreeSavedEntries() { m_savedEntries.clear(); }

  /// Sets a number column: value and "%u" text; marks it set.
  void SetColumnU32(const std::string& name, uint32_t value) { SetColumnU32(-1, name, value); }
  /// Sets a time-stamp or duration column from t and its text; marks it set.
  void SetColumnTime(const std::string& name, const _STimeVal* t) { SetColumnTime(-1, name, t); }
  /// Sets a report column from a decoded IE value of frame: its text as the view builder shows
  /// the IE, its value by the column's type (see the definition); marks it set. A name the call
  /// has no column for, or a NULL value or frame, changes nothing.
  void SetColumnFromIe(const std::string& name, const _SIE_Value* value, const _CtiNodeInfo* node,
                       const _SFrame* frame) {
    SetColumnFromIe(-1, name, value, node, frame);
  }

  /// The own columns' names in table order, shared by the calls of one pool; NULL once the call
  /// follows stored rows. Callers that set the same columns of many calls find each name's place
  /// in it once (ColumnPlace) and pass the place with the name to the setters below, which then
  /// skip the lookup by name.
  const std::vector<std::string>* ColumnLayout() const { return m_ownLayout ? m_columnNames.get() : nullptr; }
  const std::shared_ptr<const std::vector<std::string>>& SharedColumnLayout() const { return m_columnNames; }
  /// The place of name in layout; -1 for none.
  static int ColumnPlace(const std::vector<std::string>& layout, const std::string& name);
  /// As the setters above; place: name's place in this call's ColumnLayout(), or -1 to look the
  /// name up.
  void SetColumnU32(int place, const std::string& name, uint32_t value);
  void SetColumnTime(int place, const std::string& name, const _STimeVal* t);
  void SetColumnFromIe(int place, const std::string& name, const _SIE_Value* value, const _CtiNodeInfo* node,
                       const _SFrame* frame);

  /// Read side: the call table's column names in table order, whose values the next stored
  /// rows give.
  void PrepareColumns(int count, const _SRecordDataDef* defs);
  /// Rebuilds the texts, the status, the columns by name and the frame list from a stored row
  /// (columns in the order PrepareColumns gave); the row's columns are used until the next one.
  void LoadStoredRow(const std::vector<CAppRecordColumn*>& row);

  /// The record columns in the call table's column order, as the writer writes them.
  const std::vector<CAppRecordColumn*>& RecordColumns() const { return m_recordColumns; }
  /// Asks the processor to bring in what a message that joins the call touches: the call's
  /// time-out neighbours, its columns and the end of its frame list. Changes nothing.
  void Prefetch() const;
  /// Bytes the frame list can hold before it grows.
  uint32_t FrameListCapacity() const { return m_frameCapacity; }
  /// The calls of the process that are made (or taken from a pool) and not yet released.
  static uint64_t LiveCount();

 private:
  friend class CCallPool;
  ~CCall();
  /// Makes a released call of the pool as a new one is.
  void Reuse();
  /// The value, text and flags a column of a new call has.
  void ResetColumn(CAppRecordColumn& column, _eAppRecordDataType type);
  CReentrantLock& Lock();
  CAppRecordColumn* Column(const std::string& name) const;
  /// The place of an own column in the table order; -1 for none, or once the maps follow stored
  /// rows.
  int OwnSlot(const std::string& name) const;
  /// place when the caller gave one and the call has its own columns, else name's own place.
  int SlotOf(int place, const std::string& name) const {
    return place >= 0 && m_ownLayout && size_t(place) < m_ownColumnCount ? place : OwnSlot(name);
  }
  /// The column of name, or of slot when it is not -1.
  CAppRecordColumn* ColumnAt(int slot, const std::string& name) const {
    if (slot >= 0) return m_recordColumns[size_t(slot)];
    return m_ownLayout ? nullptr : Column(name);
  }
  /// The text of name, or of slot when it is not -1 (made empty when missing).
  std::string& TextSlot(int slot, const std::string& name) {
    return slot < 0 ? m_columnTexts[name] : m_ownTexts[size_t(slot)];
  }
  /// The same text, to be set now: a time text not yet made for it is no longer made.
  std::string& TextOf(int slot, const std::string& name);
  /// From here on the maps by name hold the columns and texts (the own ones first).
  void LeaveOwnLayout();
  /// Makes the time texts not yet made.
  void FormatTimeTexts();
  void BorrowFrameList();
  std::string FormatColumn(const CAppRecordColumn& column) const;

  CCall* m_previous = nullptr;  // links of the engine's time-out list
  CCall* m_next = nullptr;
  _STimeVal m_lastActivity{};  // capture time of the last frame that touched the call
  std::atomic<uint32_t> m_callId{0};
  // Own columns (table order) and the record columns. The maps by name hold, while the call has
  // its own layout, only the texts set under names that are no columns; a call that follows
  // stored rows keeps every column and text in them.
  std::unique_ptr<CAppRecordColumn[]> m_ownColumns;
  size_t m_ownColumnCount = 0;
  std::vector<CAppRecordColumn*> m_recordColumns;
  std::map<std::string, CAppRecordColumn*> m_columnsByName;
  std::map<std::string, std::string> m_columnTexts;
  // The own columns' names in table order, shared by the calls of one pool, and the text of each:
  // a lookup by name searches the names, which stay in cache, and a new call makes no maps.
  std::shared_ptr<const std::vector<std::string>> m_columnNames;
  std::vector<std::string> m_ownTexts;
  bool m_ownLayout = true;
  int m_statusSlot = -1;  // the own "Call Status" column's place
  // Texts of time columns set since they were last asked for, with their columns.
  std::vector<std::pair<std::string*, const CAppRecordColumn*>> m_unformatted;
  std::map<std::string, std::string> m_savedParas;  // nothing fills it
  std::string m_instanceName;
  std::deque<std::unique_ptr<_SCorrKeyEntry>> m_savedEntries;
  std::list<std::unique_ptr<_SCorrKeyEntry>> m_relatedEntries;
  std::atomic<int32_t> m_status{CALL_STATUS_NONE};
  // Frame references, 8 bytes each. The list's size (its capacity) starts at 4096 bytes and grows
  // by 8192; the bytes held grow only as frames come, from kFrameStorageStart.
  static constexpr size_t kFrameStorageStart = 64;
  std::vector<uint8_t> m_frames;
  uint32_t m_frameCapacity = kFrameListStart;
  uint32_t m_frameCount = 0;
  CAppRecordColumn* m_frameList = nullptr;  // the "frame_id_blob" column, borrowing m_frames
  std::vector<std::string> m_storedNames;   // read side: the stored rows' column names
  int32_t m_correlationId = -1;
  int32_t m_internalId = -1;
  int32_t m_callStatValue = 0;  // stat_value of the state the call is in
  CCallIO* m_store;
  bool m_modified = false;
  std::atomic<int32_t> m_refCount{1};
  _STimeVal m_beginTime{};
  CReentrantLock m_ownLock;           // stands in for the store's lock when there is no store
  std::shared_ptr<CCallPool> m_pool;  // the pool the call goes back to; none while kept in it
  uint32_t m_poolGeneration = 0;      // the pool's generation of columns the call was made with
};
