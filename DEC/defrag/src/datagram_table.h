#pragma once

#include <cstddef>
#include <map>

#include "Nucleus/timeoutkey.h"
#include "fragment_set.h"

class DatagramTable;

/// A datagram's entry in the time-out list. Deleting the key, which the list does when the
/// datagram expires, drops the datagram's set with it, so the table never holds a set whose key
/// is gone.
class CIPFragmentKey final : public ITimeOutKey {
 public:
  CIPFragmentKey(const FragmentId& id, DatagramTable* owner) : m_id(id), m_owner(owner) {}
  ~CIPFragmentKey() override;
  CIPFragmentKey(const CIPFragmentKey&) = delete;
  CIPFragmentKey& operator=(const CIPFragmentKey&) = delete;

  const FragmentId& Id() const { return m_id; }
  /// The key no longer drops a set when deleted (the table is going).
  void Detach() { m_owner = nullptr; }

 private:
  FragmentId m_id;
  DatagramTable* m_owner;  // NULL once detached
};

/// Receives each datagram the table completes, before its set is dropped.
class DatagramSink {
 public:
  virtual void Deliver(const FragmentSet& datagram) = 0;

 protected:
  ~DatagramSink() = default;
};

/// The datagrams being collected, by identity, with their time-out list and a memory budget.
/// A set expires when no fragment of it has come for the time-out (30 s of frame time); when a
/// fragment would take the table past its budget, the sets inactive longest are dropped first.
/// One thread; no locks.
class DatagramTable {
 public:
  /// Open datagrams at most.
  static constexpr int kMaxOpenDatagrams = 4096;
  /// Bytes held at most: fragment data, header copies and the charged overheads.
  static constexpr size_t kMaxHeldBytes = size_t{8} << 20;

  enum class Outcome {
    Refused,   ///< not a fragment the table takes; nothing changed
    Held,      ///< kept; the datagram is not complete yet
    Complete,  ///< the datagram was delivered and its set dropped
    Dropped,   ///< the datagram's set was dropped: conflicting bytes, too long, or out of memory
  };

  DatagramTable() = default;
  ~DatagramTable();
  DatagramTable(const DatagramTable&) = delete;
  DatagramTable& operator=(const DatagramTable&) = delete;

  /// Expires what is due at time, then adds the fragment to its datagram's set (making the set
  /// when it is the first fragment). Refused: a fragment ending past 65,535 bytes, a header
  /// shorter than 20 or longer than 60 bytes, and a whole datagram (offset 0, last fragment) that
  /// would start a set. A completed datagram longer than 65,535 bytes is dropped. What the sink
  /// throws is passed on, the datagram's set dropped.
  Outcome Add(const Fragment& fragment, const _STimeVal& time, DatagramSink& sink);
  /// Drops the sets inactive for the time-out or longer at now.
  void Expire(const _STimeVal& now) { m_timeouts.tickCallback(now); }

  /// Datagrams being collected.
  int OpenDatagrams() const { return int(m_sets.size()); }
  /// Bytes charged to the sets held.
  size_t HeldBytes() const { return m_held; }
  /// Keys in the time-out list (one per open datagram).
  int TimeoutKeys() const { return m_timeouts.getTotalKeyNumber(); }

 private:
  friend class CIPFragmentKey;
  struct Entry {
    FragmentSet set;
    CIPFragmentKey* key = nullptr;  // owned through the time-out list
  };

  /// Drops the set of a key that is being deleted.
  void Forget(const FragmentId& id);
  /// Unlinks and deletes the key, which drops its set.
  void Drop(CIPFragmentKey* key);
  /// Drops the sets inactive longest, never keep's, until charge more bytes (and one more set
  /// when newSet) fit the budget; false when they still do not.
  bool MakeRoom(size_t charge, bool newSet, const CIPFragmentKey* keep);

  std::map<FragmentId, Entry> m_sets;
  CTimeOutKeyManager m_timeouts;  // holds every set's key, inactive longest first
  size_t m_held = 0;              // sum of the sets' charged bytes
};
