// Filter definitions from arbitrary documents: the "jex_filter" children of the document element
// load into a set without a crash, and what loaded survives a save and a load unchanged.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include "dissector/xml.h"
#include "exports.h"
#include "platform/notifier.h"
#include "sieve/filter.h"
#include "sieve/jexfilter.h"
#include "testing/delete_with.h"
#include "testing/xml_startup.h"

namespace {

using testing_support::Owned;

// Reports of skipped octet values would flood the fuzzer's output.
class Quiet final : public INotifier {
 public:
  void Notify(const char*, const char*) override {}
};

// Everything of a set that a save keeps, as text.
std::string Describe(IJex_Filter& set) {
  std::string d;
  std::list<std::string> names;
  set.GetFilterNameList(&names);
  for (std::string& name : names) {
    d += "filter " + name + (set.GetFilterEnableStatus(name.c_str()) ? " on\n" : " off\n");
    std::list<CMidFltElement*>* elements = nullptr;
    if (set.GetFilterElemList(name, elements) != 0) std::abort();
    for (const CMidFltElement* e : *elements) {
      d += " type " + std::to_string(e->flt_type);
      if (e->flt_type == FLT_TYPE_IE) {
        for (int32_t v : {e->flt_msg_data_match_type, e->flt_alg, e->stk_id, e->protocol_id, e->ie_id,
                          e->value_from, e->value_to})
          d += " " + std::to_string(v);
        d += " [" + e->stk_name + "][" + e->protocol_name + "][" + e->ie_name + "]";
        for (int32_t v : e->value_long) d += " L" + std::to_string(v);
        for (const std::string& s : e->value_string) d += " S" + std::to_string(s.size()) + ":" + s;
        for (const COctetValue& o : e->value_oct)
          d += " O" + std::to_string(o.Length()) + ":" + std::string(o.Data(), o.Data() + o.Length());
      }
      d += "\n";
    }
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::StartXml();
  static Quiet quiet;
  notifier::Install(&quiet);

  auto parser = dissector_xml::CreateDomParser(xercesc::XercesDOMParser::Val_Never, false, nullptr);
  xercesc::HandlerBase errors;
  parser->setErrorHandler(&errors);
  try {
    xercesc::MemBufInputSource source(data, size, "fuzz", false);
    parser->parse(source);
  } catch (...) {
    return 0;
  }
  xercesc::DOMDocument* doc = parser->getDocument();
  if (doc == nullptr || doc->getDocumentElement() == nullptr) return 0;

  Owned<IJex_Filter> loaded(CreateJexFilter());
  if (loaded->LoadFilterFromXml(doc->getDocumentElement()->getChildNodes()) != 0) std::abort();

  // Save into a document of its own and load that into a fresh set: nothing may change.
  dissector_xml::DocumentPtr saved = dissector_xml::CreateDocument("jex_filter_cfg");
  if (!saved) std::abort();
  if (loaded->SaveFilterToXml(saved.get(), saved->getDocumentElement()) != 0) std::abort();
  Owned<IJex_Filter> again(CreateJexFilter());
  again->LoadFilterFromXml(saved->getDocumentElement()->getChildNodes());
  if (Describe(*loaded) != Describe(*again)) {
    std::fprintf(stderr, "a save and load changed the filters:\n%s---\n%s", Describe(*loaded).c_str(),
                 Describe(*again).c_str());
    std::abort();
  }
  return 0;
}
