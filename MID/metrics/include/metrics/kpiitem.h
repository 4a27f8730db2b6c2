#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "metrics/kpitypes.h"
#include "metrics/measvalue.h"
#include "platform/export.h"

class CAppRecordColumn;
class CDimValueTimeOutKeyManager;
class CFormulaEvaluator;
class CFormulaMem;
class CKpiIO;
class CKpiItemDbIO;
class CSessionAppRecordIO;
class IKpiConfigTarget;
class SessionInterface;
struct SDimValue2KpiValue;
struct _SFrame;

/// One KPI: its settings and graph hints, its measured values and formulas, the dimensions it is
/// split by, and per dimension value a record of its own KPI value.
///
/// The all-values map is shared by the pipeline thread, the KPI writer thread and GUI threads:
/// every access to it holds the dimension-value lock. The current and current-interval maps
/// belong to the pipeline thread. Items are never copied.
class TALVEX_EXPORT CKpiItem {
 public:
  using ColumnMap = std::map<std::string, CMeasValue*>;
  using DimValueMap = std::map<std::string, SDimValue2KpiValue*>;
  /// Dimension values in the order of their keys.
  using DimValueList = std::vector<SDimValue2KpiValue*>;
  /// The name of every item's time-stamp column.
  static constexpr const char* kTimeColumn = "time";

  /// Reset true, dimension indexed true, interval 0, graph type, KPI type and both operators 0,
  /// and the columns "time" (a time stamp) and, once named, the item's own.
  CKpiItem();
  CKpiItem(const CKpiItem&) = delete;
  CKpiItem& operator=(const CKpiItem&) = delete;

  /// The child items of a category: NULL and -1 for a plain item.
  virtual int GetChildCateoryKpiItem(std::list<CKpiItem*>*& out);
  /// The item's name (a category's name for a category).
  virtual std::string GetItemName();
  /// Releases every entry of the all-values map and frees what the item owns; leaves the global
  /// dimensions and the value-table IO to their owner, the store.
  virtual ~CKpiItem();

  /// Names the item and its KPI value and enters the value under that name in the all-columns
  /// map (instead of an earlier name).
  void SetItemName(std::string name);
  void SetDescription(std::string text) { m_description = std::move(text); }
  std::string GetDescription() const { return m_description; }
  /// Interval length in milliseconds; 0: a row for every computed frame.
  void SetInterval(unsigned long milliseconds) { m_interval = uint32_t(milliseconds); }
  unsigned long GetInterval() const { return m_interval; }
  void SetDimIndexed(bool indexed) { m_dimIndexed = indexed; }
  bool GetDimIndexed() const { return m_dimIndexed; }
  /// True: the KPI value is reset after each row.
  void SetResetAction(bool reset) { m_reset = reset; }
  bool GetResetAction() const { return m_reset; }
  void SetDrillDownClmName(std::string name) { m_drillDownClmName = std::move(name); }
  std::string GetDrillDownClmName() const { return m_drillDownClmName; }
  void SetDrillDownCceName(std::string name) { m_drillDownCceName = std::move(name); }
  std::string GetDrillDownCceName() const { return m_drillDownCceName; }
  void setKpiType(_eKpiType type) { m_kpiType = type; }
  _eKpiType getKpiType() const { return m_kpiType; }
  void setKpiGraphType(_eKpiGraphType type) { m_graphType = type; }
  _eKpiGraphType getKpiGraphType() const { return m_graphType; }
  void SetMeasLogOperator(_eLogOperator op) { m_measOperator = op; }
  _eLogOperator GetMeasLogOperator() const { return m_measOperator; }
  /// "or" gives one dimension table per dimension, anything else one over all of them.
  void SetDimLogOperator(_eLogOperator op) { m_dimOperator = op; }
  _eLogOperator GetDimLogOperator() const { return m_dimOperator; }
  void setGuiName(std::string text) { m_guiName = std::move(text); }
  std::string getGuiName() const { return m_guiName; }
  void setGuiXunit(std::string text) { m_guiXunit = std::move(text); }
  std::string getGuiXunit() const { return m_guiXunit; }
  void setGuiYunit(std::string text) { m_guiYunit = std::move(text); }
  std::string getGuiYunit() const { return m_guiYunit; }
  void setGuiXdbColumn(std::string text) { m_guiXdbColumn = std::move(text); }
  std::string getGuiXdbColumn() const { return m_guiXdbColumn; }
  void setGuiYdbColumn(std::string text) { m_guiYdbColumn = std::move(text); }
  std::string getGuiYdbColumn() const { return m_guiYdbColumn; }
  void setSelectedByGui(bool selected) { m_selected = selected; }
  bool getSelectedStatus() const { return m_selected; }
  /// The item's value table IO; the store owns it.
  void SetKpiDbIO(CKpiItemDbIO* io) { m_dbIO = io; }
  CKpiItemDbIO* GetKpiDbIO() const { return m_dbIO; }

  /// The KPI value, held inside the item; its column name is the item's name.
  CMeasValue* getKpiMeasValue() { return &m_kpiValue; }
  /// The time-stamp value "time" (type 8).
  CMeasValue* GetTimeStampMeasValue() { return m_timeStamp.get(); }

  /// Each hands out the item's own map and returns 0. All columns: the item name, "time" and each
  /// dimension, in name order, the column set of the item's value table.
  int getAllColumns(ColumnMap*& out);
  /// Dimension name -> the global dimension, NULL until UpdateDimensionMeasValue resolves it.
  int GetDimensions(ColumnMap*& out);
  /// Measured value name -> value (owned).
  int GetAllMeasValues(ColumnMap*& out);
  /// Dimension-value key -> record; hold the dimension-value lock while using it.
  DimValueMap* GetDimension2KpiValues() { return &m_allDimValues; }
  /// The dimension values of the frame being processed, key order (pipeline thread).
  const DimValueList& GetCurrDimension2KpiValues() const { return m_currDimValues; }
  /// Every dimension value met since the last interval end, key order (pipeline thread); a value
  /// that expires in the interval waits among the dropped values, so that it still gets its row.
  const DimValueList& GetCurrTickDimension2KpiValues();
  /// Empties the current dimension values.
  void ClearCurrDim2KpiValue() { m_currDimValues.clear(); }

  /// Takes the values (and the vector's pointers) into the measured-value map under their column
  /// names; a value of a name already there replaces and frees the earlier one. 0.
  int AddMeasValues(std::vector<CMeasValue*>* values);
  /// Enters a dimension name with no value yet in the dimension and all-columns maps. 0; -1,
  /// entering nothing, for the name "time" or the item's own name, which are columns already.
  int AddDimension(std::string name);
  /// Appends a mid formula with that text (evaluated for every computed frame, in file order).
  void AddMidFormula(std::string text);
  /// The final formula's text (evaluated at each interval end).
  void SetFinalFormula(std::string text);
  std::string GetFinalFormula();
  /// For every dimension name, takes the store's global dimension of that name (marking it in
  /// use) into the dimension and all-columns maps. 0; -1 when some name has no global dimension:
  /// such an item must not be computed.
  int UpdateDimensionMeasValue(IKpiConfigTarget* store);

  /// Builds the operand table (temporaries 0-7, the KPI value at 8, the measured values in name
  /// order, then the literals) and compiles every mid formula and the final formula over it.
  /// 0, or -1 when some formula does not compile (GetCompileError says why).
  int CompileFormula();
  /// Compiles one formula into operand numbers, resolving names through names (literals are
  /// added to the table and to names). 0 or -1.
  int AssistCompileFormula(CFormulaMem* formula, std::map<std::string, int>* names);
  /// Why the last compilation failed: the formula and the reason; empty after success.
  const std::string& GetCompileError() const { return m_compileError; }

  /// The operand table shared by the item's formulas (valid after CompileFormula); entry 8 may be
  /// pointed at another copy of the KPI value for one evaluation.
  CAppRecordColumn** GetOperandTable() { return m_operands.data(); }
  int GetOperandCount() const { return int(m_operands.size()); }
  CFormulaEvaluator* GetFormulaEvaluator() { return m_evaluator.get(); }
  /// The mid formulas in file order.
  const std::list<std::unique_ptr<CFormulaMem>>& GetMidFormulas() const { return m_midFormulas; }
  /// The final formula; NULL while it was never set or asked for.
  CFormulaMem* GetFinalFormulaMem() { return m_finalFormula.get(); }

  /// Evaluates the mid formulas for the frame: once for an item without dimensions or one that
  /// is not dimension indexed, else once per entry of the current dimension-value map with
  /// operand 8 on that value's copy of the KPI value. 0.
  int ComputeKPI(_SFrame* frame);
  /// Makes the dimension value of key current (and new when it was never met, or comes back
  /// while its earlier record still has rows queued), and moves its time-out key, in the manager
  /// of dimNames, to the newest place. Nothing for an empty key or an item not dimension indexed.
  void SetCurrDimMeasValue(SessionInterface* session, const std::string& key, const std::string& dimNames,
                           CKpiIO* store);
  /// What a dimension table remembers of one key for the item: the value found for it, valid
  /// while the item has dropped no value since.
  struct DimKeyCache {
    SDimValue2KpiValue* value = nullptr;
    uint64_t drops = 0;
  };
  /// The same with the key's manager and cache at hand: a value met before is made current
  /// without a look-up. touch false: the caller moves the value's time-out key itself.
  void SetCurrDimMeasValue(SessionInterface* session, const std::string& key,
                           CDimValueTimeOutKeyManager* manager, DimKeyCache& cache, CKpiIO* store,
                           bool touch = true);
  /// Enters a current value in the current interval's values, once.
  void EnterInterval(SDimValue2KpiValue* value);
  /// Values taken out of the all-values map so far: a cached value is valid while this stays.
  uint64_t Drops() const { return m_drops; }
  /// Intervals whose values were written so far: a value entered in the current interval's
  /// values stays there while this stays.
  uint64_t IntervalsEnded() const { return m_intervalsEnded; }
  /// Counts a tick and, at the interval's end, evaluates the final formula (per value met in
  /// the interval for a dimension-indexed item); 0 then, else -1. closing: the run ends, so the
  /// open interval ends now when something was computed in it; no tick is counted.
  int ComputeTickCallbackKPIValue(bool closing = false);
  /// True when something was computed or met since the item's last row.
  bool HasOpenInterval();
  /// Marks the item's rows written: nothing is pending until it computes again.
  void ClearOpenInterval() { m_computedSinceRow = false; }
  /// Marks the item computed, as ComputeKPI does (for a sum kept outside the item).
  void MarkComputed() { m_computedSinceRow = true; }
  /// A record IO over the index table of a dimension value (one column "index", type 5): opened
  /// for reading in a saved session, else made for writing; NULL when that fails.
  static std::unique_ptr<CSessionAppRecordIO> CreateSessionAppIOForDimValueIndex(SessionInterface* session,
                                                                                 std::string name);
  /// Takes the dimension value of key out of the all-values and current maps. A value that rows
  /// still refer to (rows queued for the writer, the current interval) waits, keeping its index table,
  /// until they are written or the value comes back; else it is released. Under the lock.
  void DropDimValue(const std::string& key);
  /// Releases the dropped values nothing refers to any more. Under the lock.
  void ReapDroppedDimValues();
  /// The count of writer batches written, which the store keeps: rows the writer builds from a
  /// value's row columns refer to the value until their batch is written.
  void SetWrittenBatches(const std::atomic<uint64_t>* written) { m_writtenBatches = written; }
  /// Empties the current-interval values.
  void ClearCurrTickDimValues();

  /// Enter and leave the lock of the all-values map (it may be entered again by its holder).
  void EnterProtectDim2AllKpiValuesMap() { m_dimLock.lock(); }
  void LeaveProtectDim2AllKpiValuesMap() { m_dimLock.unlock(); }

 private:
  CFormulaMem* FinalFormula();
  /// The value of key from the all-values map, from the dropped values, or new. Under the lock.
  SDimValue2KpiValue* DimValueOf(SessionInterface* session, const std::string& key, CKpiIO* store);
  /// Whether rows queued for the value may still be unwritten.
  bool Pending(const SDimValue2KpiValue& value) const;

  std::string m_name;
  std::string m_description;
  CMeasValue m_kpiValue;  // column name = m_name, type = the item's datatype
  ColumnMap m_allColumns;
  ColumnMap m_dimensions;                                 // values owned by the store's global dimensions
  ColumnMap m_measValues;                                 // owned
  std::list<std::unique_ptr<CFormulaMem>> m_midFormulas;  // file order
  std::unique_ptr<CFormulaMem> m_finalFormula;
  bool m_selected = false;
  _eKpiGraphType m_graphType = KPI_GRAPH_NONE;
  _eKpiType m_kpiType = KPI_TYPE_THROUGHPUT;
  std::string m_guiName, m_guiXunit, m_guiYunit, m_guiXdbColumn, m_guiYdbColumn;
  std::vector<CAppRecordColumn*> m_operands;                       // the formulas' operand table
  std::vector<std::unique_ptr<CAppRecordColumn>> m_compiledCells;  // temporaries and literals
  _eLogOperator m_measOperator = LOG_OPERATOR_NONE;
  _eLogOperator m_dimOperator = LOG_OPERATOR_NONE;
  DimValueMap m_allDimValues;        // each entry holds one reference; guarded by m_dimLock
  DimValueList m_currDimValues;      // key order
  DimValueList m_currTickDimValues;  // in key order when m_tickSorted
  bool m_tickSorted = true;
  uint64_t m_tickOrderings = 0;    // times the interval's values were put in key order
  size_t m_tickOrdered = 0;        // how many values the last ordering had
  DimValueList m_tickPlaces;       // room to put them back in that order
  DimValueList m_tickFresh;        // the values not in that ordering
  DimValueMap m_droppedDimValues;  // dropped, still referred to; one reference each; m_dimLock
  uint64_t m_drops = 0;            // values taken out of m_allDimValues
  uint64_t m_intervalsEnded = 0;   // times m_currTickDimValues was emptied
  bool m_computedSinceRow = false;
  uint32_t m_interval = 0;   // milliseconds
  uint32_t m_tickCount = 0;  // ticks since the last interval end
  bool m_reset = true;
  std::unique_ptr<CFormulaEvaluator> m_evaluator;
  std::recursive_mutex m_dimLock;
  bool m_dimIndexed = true;
  std::unique_ptr<CMeasValue> m_timeStamp;                  // "time", type 8
  CKpiItemDbIO* m_dbIO = nullptr;                           // owned by the store
  const std::atomic<uint64_t>* m_writtenBatches = nullptr;  // the store's; none: no batch pending
  std::string m_drillDownClmName;
  std::string m_drillDownCceName;
  std::string m_compileError;
};

/// An item that groups child items under a category name. Nothing in the system makes one; the
/// children are not owned.
class TALVEX_EXPORT CCategoryKpiItems : public CKpiItem {
 public:
  /// The child list; 0.
  int GetChildCateoryKpiItem(std::list<CKpiItem*>*& out) override;
  /// The category name.
  std::string GetItemName() override { return m_categoryName; }
  void SetCategoryName(std::string name) { m_categoryName = std::move(name); }

 private:
  std::list<CKpiItem*> m_children;
  std::string m_categoryName;
};
