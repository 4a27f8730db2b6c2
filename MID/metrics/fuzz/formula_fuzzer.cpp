#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "metrics/formula.h"
#include "metrics/kpiitem.h"
#include "recordstore/recordcolumn.h"

// Arbitrary text as the formulas of an item ("\n" between them, the last one final), over
// measured values of the types the first byte chooses: what compiles must evaluate, twice, in
// bounded steps; the same text handed to the evaluator uncompiled must not run away either. Each
// evaluation runs on a twin item as a compiled program too, which must leave the same cells.
namespace {

const _eAppRecordDataType kTypes[] = {
    APP_RECORD_DATA_INT32,  APP_RECORD_DATA_UINT32,   APP_RECORD_DATA_INT64, APP_RECORD_DATA_DOUBLE,
    APP_RECORD_DATA_UINT64, APP_RECORD_DATA_DURATION, APP_RECORD_DATA_IPV4,  APP_RECORD_DATA_NONE};

struct Twin {
  CKpiItem item;
  std::vector<CMeasValue*> measured;
  std::vector<CFormulaMem*> formulas;

  Twin(uint8_t choice, const std::string& text) {
    item.SetItemName("x");
    _unRecordColumnData value;
    value.data = nullptr;
    value.value.u64 = 0x8000000000000001ull;
    item.getKpiMeasValue()->getValue()->copyData(kTypes[choice & 7], value);
    for (const char* name : {"a", "b", "c"}) {
      measured.push_back(new CMeasValue);
      measured.back()->setColumnName(name);
      value.value.u64 = uint64_t(choice) * 0x01000193u;
      measured.back()->getValue()->copyData(kTypes[(choice >> 3) & 7], value);
    }
    std::vector<CMeasValue*> handed = measured;
    item.AddMeasValues(&handed);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      item.AddMidFormula(text.substr(start, end - start));
    item.SetFinalFormula(text.substr(start));
    for (const auto& f : item.GetMidFormulas()) formulas.push_back(f.get());
    formulas.push_back(item.GetFinalFormulaMem());
  }
  // The same cells hold the same types and values in both.
  bool SameAs(Twin& other) {
    auto same = [](CAppRecordColumn* a, CAppRecordColumn* b) {
      return a->GetType() == b->GetType() && a->GetValue().u64 == b->GetValue().u64;
    };
    if (!same(item.getKpiMeasValue()->getValue(), other.item.getKpiMeasValue()->getValue())) return false;
    for (size_t i = 0; i < measured.size(); ++i)
      if (!same(measured[i]->getValue(), other.measured[i]->getValue())) return false;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  Twin plain(choice, text), program(choice, text);
  CKpiItem& item = plain.item;
  const int compiled = item.CompileFormula();
  if (program.item.CompileFormula() != compiled) std::abort();
  if (compiled == 0) {
    for (int run = 0; run < 2; ++run)
      for (size_t i = 0; i < plain.formulas.size(); ++i) {
        CFormulaMem* formula = plain.formulas[i];
        if (item.GetFormulaEvaluator()->Evaluate(formula) != 0) std::abort();
        if (item.GetFormulaEvaluator()->GetLastStepCount() > 2 * formula->GetTokens().size()) std::abort();
        if (program.formulas[i]->Run(*program.item.GetFormulaEvaluator()) != 0) std::abort();
        if (!plain.SameAs(program)) std::abort();
      }
  } else if (item.GetCompileError().empty()) {
    std::abort();
  }

  CFormulaMem raw(text), rawProgram(text);
  raw.SetCompiledText(text);
  rawProgram.SetCompiledText(text);
  if (raw.Tokenize() == 0 && rawProgram.Tokenize() == 0 &&
      item.GetOperandCount() >= CFormulaEvaluator::kTemporaries &&
      program.item.GetOperandCount() == item.GetOperandCount()) {
    raw.SetOperandTable(item.GetOperandTable(), item.GetOperandCount());
    rawProgram.SetOperandTable(program.item.GetOperandTable(), program.item.GetOperandCount());
    CFormulaEvaluator evaluator;
    const int result = evaluator.Evaluate(&raw);
    if (result != 0 && result != -1) std::abort();
    if (evaluator.GetLastStepCount() > 2 * raw.GetTokens().size() + 2) std::abort();
    if (rawProgram.Run(*program.item.GetFormulaEvaluator()) != result) std::abort();
    if (!plain.SameAs(program)) std::abort();
  }
  return 0;
}
