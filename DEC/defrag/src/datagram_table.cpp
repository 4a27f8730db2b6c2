/*
 * Gathers fragments into one set per datagram under a byte and count budget, and passes each whole
 * datagram to the sink. Add expires old sets, finds or creates the fragment's set, renews its key,
 * makes room, then lets the set judge the fragment. Sets leave through their keys: deleting a key
 * calls Forget, which gives back the charged bytes and erases the map entry.
 */
#include "datagram_table.h"

#include <new>

namespace {
constexpr size_t kMinHeaderBytes = 20;
constexpr size_t kMaxHeaderBytes = 60;
}  // namespace

CIPFragmentKey::~CIPFragmentKey() {
  if (m_owner) m_owner->Forget(m_id);
}

DatagramTable::~DatagramTable() {
  for (auto& [id, entry] : m_sets) {
    // Detached first, or the delete would call Forget and erase the entry this loop stands on.
    entry.key->Detach();
    m_timeouts.removeTimeoutKey(entry.key);
    delete entry.key;
  }
}

void DatagramTable::Forget(const FragmentId& id) {
  auto it = m_sets.find(id);
  if (it == m_sets.end()) return;
  m_held -= it->second.set.Charged();
  m_sets.erase(it);
}

void DatagramTable::Drop(CIPFragmentKey* key) {
  m_timeouts.removeTimeoutKey(key);
  delete key;
}

bool DatagramTable::MakeRoom(size_t charge, bool newSet, const CIPFragmentKey* keep) {
  auto fits = [&] {
    return m_held + charge <= kMaxHeldBytes && (!newSet || OpenDatagrams() < kMaxOpenDatagrams);
  };
  while (!fits()) {
    ITimeOutKey* oldest = nullptr;
    // Stopping at keep spares the set Add is working on; Add then drops it itself.
    if (!m_timeouts.getTimeoutKeys(oldest) || oldest == keep) return false;
    Drop(static_cast<CIPFragmentKey*>(oldest));
  }
  return true;
}

DatagramTable::Outcome DatagramTable::Add(const Fragment& fragment, const _STimeVal& time,
                                          DatagramSink& sink) {
  if (fragment.header.size() < kMinHeaderBytes || fragment.header.size() > kMaxHeaderBytes ||
      fragment.offset + fragment.payload.size() > kMaxDatagramBytes)
    return Outcome::Refused;
  Expire(time);

  size_t charge = fragment.payload.size() + kRecordOverhead;
  if (fragment.offset == 0) charge += fragment.header.size();
  auto it = m_sets.find(fragment.id);
  if (it == m_sets.end()) {
    // A datagram is never completed by its first fragment.
    if (fragment.offset == 0 && !fragment.more) return Outcome::Refused;
    if (!MakeRoom(charge + kSetOverhead, true, nullptr)) return Outcome::Refused;
    try {
      it = m_sets.try_emplace(fragment.id).first;
      m_held += it->second.set.Charged();
      it->second.key = new CIPFragmentKey(fragment.id, this);
    } catch (const std::bad_alloc&) {
      // Removes an entry left without a key; when try_emplace itself threw, there is nothing to
      // find.
      Forget(fragment.id);
      return Outcome::Refused;
    }
  }
  CIPFragmentKey* key = it->second.key;
  key->setLatestTime(time);
  m_timeouts.addTimeoutKey(key);
  if (!MakeRoom(charge, false, key)) {
    Drop(key);
    return Outcome::Dropped;
  }

  FragmentSet& set = it->second.set;
  const size_t before = set.Charged();
  FragmentSet::Result result;
  try {
    result = set.Add(fragment);
  } catch (const std::bad_alloc&) {
    result = FragmentSet::Result::Conflict;
  }
  // Counted after a failure too: gaps filled before it are charged, and Forget subtracts the set's
  // full charge.
  m_held += set.Charged() - before;
  if (result == FragmentSet::Result::Held) return Outcome::Held;
  // Data of 65,516 bytes passes the check on entry, but a 20-byte header makes it 65,536.
  if (result == FragmentSet::Result::Conflict || set.Length() > kMaxDatagramBytes) {
    Drop(key);
    return Outcome::Dropped;
  }
  try {
    sink.Deliver(set);
  } catch (...) {
    Drop(key);
    throw;
  }
  Drop(key);
  return Outcome::Complete;
}
