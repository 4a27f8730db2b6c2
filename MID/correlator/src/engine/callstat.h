#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "correlator/corrparadef.h"
#include "values/corrparaset.h"
#include "values/corrvalue.h"

class CCallIO;
class ICCE;

/// One state of a call-trace state machine. Slot order is fixed.
class ICallStat {
 public:
  virtual std::string GetName() = 0;
  virtual void SetName(std::string name) = 0;
  virtual int32_t GetStatValue() = 0;
  virtual void SetStatValue(int32_t value) = 0;
  /// Adds a copy of set under the action code; -1 when an equal set is held under that code.
  virtual int32_t AddParaSet(const CCorrParaSet* set, int32_t action) = 0;
  /// Removes the first equal set under the code; -1 when there is none.
  virtual int32_t DelParaSet(const CCorrParaSet* set, int32_t action) = 0;
  virtual int32_t SetReservedValue(int32_t value) = 0;
  /// Copies the key IE; 0.
  virtual int32_t SetKeyIe(const _SCorrParaDef* key) = 0;
  /// Adds value -> child; -1 when the value has a transition already.
  virtual int32_t AddTransition(const _SCorrParaDef* value, ICallStat* child) = 0;
  /// Removes the transition of the value; -1 when there is none.
  virtual int32_t RemoveTransition(const _SCorrParaDef* value) = 0;
  virtual int32_t SetDefaultChild(ICallStat* child) = 0;
  virtual ICallStat* GetDefaultChild() = 0;
  /// Deletes the state (never its children).
  virtual void Release() = 0;

 protected:
  ~ICallStat() = default;
};

/// A parameter set of a state with the action it belongs to, and the set's parameters resolved
/// once for the messages: in set order, and the places of those a key takes its values from (the
/// first of each name) in name order. Not copied: the parameters point into the set.
struct _SCallParaEntry {
  _SCallParaEntry(CCorrParaSet paraSet, int32_t code) : set(std::move(paraSet)), action(code) {}
  _SCallParaEntry(const _SCallParaEntry&) = delete;
  _SCallParaEntry& operator=(const _SCallParaEntry&) = delete;
  /// Fills params and keyOrder from the set.
  void Resolve();

  CCorrParaSet set;
  int32_t action = 0;
  std::vector<const _SCorrParaDef*> params;
  std::vector<uint32_t> keyOrder;
  bool keyable = false;  ///< not empty and every parameter names a protocol: a key can be built
};

/// A call state: its key IE, transitions from key values to child states with a default child,
/// and the parameter sets of its actions in ascending action code. Built once while the rules
/// load, read-only afterwards; it owns neither its children nor the engine.
class CCallStat final : public ICallStat {
 public:
  using ParaSets = std::multimap<int32_t, _SCallParaEntry>;

  CCallStat(ICCE* engine, CCallIO* store) : m_engine(engine), m_store(store) {}
  CCallStat(const CCallStat&) = delete;
  CCallStat& operator=(const CCallStat&) = delete;

  std::string GetName() override { return m_name; }
  void SetName(std::string name) override { m_name = std::move(name); }
  int32_t GetStatValue() override { return m_statValue; }
  void SetStatValue(int32_t value) override { m_statValue = value; }
  int32_t AddParaSet(const CCorrParaSet* set, int32_t action) override;
  int32_t DelParaSet(const CCorrParaSet* set, int32_t action) override;
  int32_t SetReservedValue(int32_t value) override {
    m_reserved = value;
    return 0;
  }
  int32_t SetKeyIe(const _SCorrParaDef* key) override;
  int32_t AddTransition(const _SCorrParaDef* value, ICallStat* child) override;
  int32_t RemoveTransition(const _SCorrParaDef* value) override;
  int32_t SetDefaultChild(ICallStat* child) override {
    m_defaultChild = child;
    return 0;
  }
  ICallStat* GetDefaultChild() override { return m_defaultChild; }
  void Release() override { delete this; }

  void GetKeyIe(_SCorrParaDef& out) const { out = m_key; }
  const _SCorrParaDef& KeyIe() const { return m_key; }
  /// The child of the transition equal to value, else the default child (NULL when none).
  ICallStat* FindChild(const CCorrValue& value) const;
  /// FindChild of a number value (an IE value of kind 1).
  ICallStat* FindChildOfNumber(uint32_t number) const {
    auto it = m_numberChildren.find(number);
    return it != m_numberChildren.end() ? it->second : m_defaultChild;
  }
  const ParaSets& GetParaSets() const { return m_paraSets; }
  size_t TransitionCount() const { return m_transitions.size(); }
  /// The call-table column type (_eAppRecordDataType) of a reported parameter; 0 for none.
  static int32_t GetColumnType(const _SCorrParaDef& para);

 private:
  ~CCallStat() = default;

  _SCorrParaDef m_key;
  ParaSets m_paraSets;
  std::unordered_map<CCorrValue, ICallStat*, CCorrValueHash> m_transitions;
  std::unordered_map<uint32_t, ICallStat*> m_numberChildren;  // the transitions of number values
  std::string m_name;
  int32_t m_statValue = 0;
  int32_t m_reserved = 0;
  ICallStat* m_defaultChild = nullptr;
  ICCE* m_engine;
  CCallIO* m_store;
};

/// The correlation value of a parameter's own value chain and payload.
CCorrValue ParaValue(const _SCorrParaDef& para);
