#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

class CCall;
class CCallUplinkInfo;
class CNetworkElement;

/// What the call store asks of an instance's running engine while a pipeline runs, so that its
/// answers include what the engine still holds. The correlation engine implements it; the store
/// calls it from the views' threads under the store's lock, which the engine also holds while it
/// changes these.
class ICallStoreEngine {
 public:
  /// The active call registered under that correlation id; NULL when none.
  virtual CCall* GetActiveCall(uint32_t correlationId) = 0;
  virtual uint32_t GetActiveCallCount() = 0;
  /// out = the engine's network elements by name; 0.
  virtual int GetNetworkElements(std::map<std::string, CNetworkElement*>*& out) = 0;
  /// out = the engine's message direction definitions; 0.
  virtual int GetMsgDirectionDefs(std::deque<CCallUplinkInfo*>*& out) = 0;
  /// The ended call the call node is showing to the next node; NULL otherwise.
  virtual CCall* GetHandedOverCall() = 0;
  /// Frees the engine; the store calls it at Reset and Release, once its writer is drained, for
  /// the engines registered for it to free.
  virtual void FreeEngine() {}

 protected:
  ~ICallStoreEngine() = default;
};
