#pragma once

#include <cstdint>
#include <string>

class CJEXMessage;
class CCorrParaSet;
class ICallStat;
struct _SCorrParaDef;

/// The correlation engine of one call-trace instance, as the rule reader and the call node see
/// it. Slot order is fixed.
class ICCE {
 public:
  virtual std::string GetName() = 0;
  virtual int32_t GetReservedValue() = 0;
  virtual int32_t Reserved2(int) = 0;
  /// Appends an instance of the parameter to list A; 0.
  virtual int32_t AddIeRefToListA(const _SCorrParaDef* para) = 0;
  /// Indexes a copy of set under the parameter's value, or lists it unindexed when para is NULL;
  /// 0, or -1 for a set listed unindexed already.
  virtual int32_t IndexParaIe(const _SCorrParaDef* para, const CCorrParaSet* set) = 0;
  /// Appends an instance of the parameter to list B; 0.
  virtual int32_t AddIeRefToListB(const _SCorrParaDef* para) = 0;
  virtual int32_t Reserved6(int, int, int) = 0;
  /// Appends a direction definition (copies of both) and queues its row; 0.
  virtual int32_t AddMsgDirectionDef(const _SCorrParaDef* source, const _SCorrParaDef* destination) = 0;
  virtual int32_t Reserved8(int) = 0;
  /// Runs the state machine for one pipeline message; 0.
  virtual int32_t ProcessMessage(CJEXMessage* msg) = 0;
  virtual int32_t Reserved10(int, int, int) = 0;
  /// A new empty call state bound to this engine and its call store.
  virtual ICallStat* CreateCallStat() = 0;
  /// Takes the states (releasing those of an earlier array) and numbers them 0..count-1.
  virtual void SetCallStats(ICallStat** states, uint32_t count) = 0;

 protected:
  ~ICCE() = default;
};
