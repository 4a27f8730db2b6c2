#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../tests/fake_store.h"
#include "metrics/formula.h"
#include "metrics/kpiconfigreader.h"
#include "platform/notifier.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "testing/xml_startup.h"

namespace {

class SilentNotifier final : public INotifier {
 public:
  void Notify(const char*, const char*) override {}
};

}  // namespace

// Arbitrary bytes as a definition file: whatever the reader takes must be consistent, every item
// taken must resolve its dimensions after the load's check and its formulas must evaluate.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::StartXml();
  static SilentNotifier silent;
  static const bool installed = (notifier::Install(&silent), true);
  (void)installed;
  // A configuration folder of this run; "<conf>/KPI/f.xml" is the input.
  static testing_support::TempDir conf;
  static const bool made = std::filesystem::create_directories(conf.path() / "KPI");
  (void)made;
  if (!testing_support::WriteBytes(conf.path() / "KPI" / "f.xml", std::vector<uint8_t>(data, data + size)))
    std::abort();

  metrics_test::FakeKpiStore store;
  auto reader = CKpiConfigReader::Create(&store, conf.withSlash());
  if (!reader) std::abort();
  const int result = reader->ReadFile("f", nullptr, &store.groups);
  if (result != 0 && result != -1) std::abort();
  reader->CheckItemDimensions();
  for (CKpiGroup* group : store.groups) {
    std::list<CKpiItem*>* items = nullptr;
    group->GetAllKpiItems(items);
    for (CKpiItem* item : *items) {
      if (store.FindKpiItem(item->GetItemName()) != item) std::abort();
      if (item->UpdateDimensionMeasValue(&store) != 0) std::abort();
      for (const auto& formula : item->GetMidFormulas())
        if (item->GetFormulaEvaluator()->Evaluate(formula.get()) != 0) std::abort();
      if (item->GetFormulaEvaluator()->Evaluate(item->GetFinalFormulaMem()) != 0) std::abort();
    }
  }
  if (store.items.size() > 0 && store.groups.empty()) std::abort();
  return 0;
}
