#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../tests/fake_store.h"
#include "dissector/xml.h"
#include "metrics/formula.h"
#include "metrics/kpiconfigreader.h"
#include "platform/notifier.h"

namespace {

class SilentNotifier final : public INotifier {
 public:
  void Notify(const char*, const char*) override {}
};

// A configuration folder of this process with its KPI folder; "<conf>/KPI/f.xml" is the input.
// Its name lives in static storage, so that the removal at exit can still read it.
char folder[] = "/tmp/metrics-fuzz-XXXXXX";

std::string ConfFolder() {
  static const bool made = [] {
    if (!mkdtemp(folder)) std::abort();
    if (mkdir((std::string(folder) + "/KPI").c_str(), 0700) != 0) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    return true;
  }();
  (void)made;
  return std::string(folder) + "/";
}

}  // namespace

// Arbitrary bytes as a definition file: whatever the reader takes must be consistent, every item
// taken must resolve its dimensions after the load's check and its formulas must evaluate.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CXercesCtrler xerces;
  static SilentNotifier silent;
  static bool installed = (notifier::Install(&silent), true);
  (void)installed;
  const std::string path = ConfFolder() + "KPI/f.xml";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  metrics_test::FakeKpiStore store;
  auto reader = CKpiConfigReader::Create(&store, ConfFolder());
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
