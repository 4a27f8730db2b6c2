#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "correlator/callqueue.h"
#include "correlator/corrparadef.h"

class CAppRecordColumn;
class CCall;
class CCallPool;
class CSessionAppRecordIO;
class ICall;
class ICallStoreEngine;
class SessionInterface;

/// One message direction definition: the IEs whose values are the addresses of the sending and
/// the receiving network element of a message. The sequence diagram reads both.
class CCallUplinkInfo {
 public:
  CCallUplinkInfo(const _SCorrParaDef& from, const _SCorrParaDef& to)
      : source(std::make_unique<_SCorrParaDef>(from)), destination(std::make_unique<_SCorrParaDef>(to)) {}

  std::unique_ptr<_SCorrParaDef> source;       ///< a copy of the source parameter
  std::unique_ptr<_SCorrParaDef> destination;  ///< a copy of the destination parameter
};

/// A network element of a call-trace instance: its name and the set of address texts seen for it.
class CNetworkElement {
 public:
  explicit CNetworkElement(std::string elementName) : name(std::move(elementName)) {}

  std::string name;
  std::map<std::string, std::string> values;  ///< address text -> the same text
};

/// The call store's record of one call-trace instance: the columns of its call table, its five
/// tables and what the views read back from them. Owned by the store, valid until its Reset or
/// Release. The pipeline thread fills the column maps while the rules load (before the tables
/// open); the writer thread alone uses the rows and their counters; the views read under the
/// store's lock.
struct _SCallTraceInstance {
  _SCallTraceInstance(std::string instanceName, SessionInterface* instanceSession);
  ~_SCallTraceInstance();
  _SCallTraceInstance(const _SCallTraceInstance&) = delete;
  _SCallTraceInstance& operator=(const _SCallTraceInstance&) = delete;

  /// Call-table column -> _eAppRecordDataType, in the table's column order.
  std::map<std::string, int32_t> columnTypes;
  /// Call-table column -> shown by the call table view.
  std::map<std::string, bool> columnVisible;
  /// Call-table column -> the parameter whose IE feeds it (ids, catalogue node).
  std::map<std::string, std::unique_ptr<_SCorrParaDef>> columnIeDefs;
  /// Columns of the network-element table, each mapped to itself.
  std::map<std::string, std::string> neColumns;
  /// Columns of the direction table, each mapped to itself.
  std::map<std::string, std::string> dirColumns;
  /// Columns of the internal-id index, each mapped to itself.
  std::map<std::string, std::string> indexColumns;

  /// The five tables; NULL until opened, and in a saved session for a table never written.
  std::unique_ptr<CSessionAppRecordIO> callIO, neIO, dirIO, colDefIO, indexIO;
  bool opened = false;  ///< the tables were opened

  std::string name;
  SessionInterface* session;
  ICallStoreEngine* engine = nullptr;  ///< the running engine; NULL in a saved session

  /// Released calls kept for the running engine's next calls; closed with the instance.
  std::shared_ptr<CCallPool> callPool;
  /// The call that the store refills from stored rows; made on first use.
  CCall* reusedCall = nullptr;
  /// The queued or active call last handed to a view, held by one reference until the next.
  ICall* handedOut = nullptr;
  /// Ended calls whose write request the writer has taken and not yet carried out, by Call ID
  /// (the queue's references); guarded by the store's queued-calls lock.
  CCallQueue queuedCalls;
  /// Ended calls whose write request waits in the store's queue, by Call ID (the queue's
  /// references); guarded by the store's queue lock. The writer moves them to queuedCalls under
  /// both locks as it takes their requests, so a call is always in one of the two or stored.
  CCallQueue arrivingCalls;
  /// Rows of the call table that a writing session counts: the table's count as the writer last
  /// saw it after a row, set as that row's call leaves queuedCalls (under the same lock).
  uint64_t storedCalls = 0;

  /// Rows of the writer thread: columns made on their first write, and row counters.
  std::vector<std::unique_ptr<CAppRecordColumn>> neRow, dirRow, colDefRow, indexRow;
  std::vector<CAppRecordColumn*> indexRowColumns;  ///< indexRow's columns as the table takes them
  uint32_t neRowCount = 0, dirRowCount = 0, colDefRowCount = 0;

  /// Read back from the direction and network-element tables (or left empty while an engine
  /// answers); the lists own the objects the views get pointers to.
  std::deque<CCallUplinkInfo*> directions;
  std::list<CCallUplinkInfo> directionStore;
  std::map<std::string, CNetworkElement*> networkElements;
  std::list<CNetworkElement> networkElementStore;
};
