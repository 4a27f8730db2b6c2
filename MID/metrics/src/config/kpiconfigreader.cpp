/*
 * Turns KPI definition XML files into groups, items and global dimensions in a store. ReadFile
 * builds a path from an instance name, parses the file and hands its root to a Walk, which reads
 * each element into a value or item, checks it and registers it only when nothing speaks against
 * it; what is refused is shown to the user with file and line. Items taken are also remembered in
 * the reader. CheckItemDimensions, run after the files are read, uses that record to remove items
 * whose dimensions no global definition covers.
 */
#include "metrics/kpiconfigreader.h"

#include <cstdlib>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include "Nucleus/session.h"
#include "dissector/ctifile.h"
#include "dissector/dirmanager.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "dissector/xml.h"
#include "formula/cellmath.h"
#include "metrics/kpiconfigtarget.h"
#include "metrics/kpigroup.h"
#include "metrics/kpiitem.h"
#include "metrics/measvalue.h"
#include "platform/instancename.h"
#include "platform/notifier.h"
#include "value_texts.h"

using namespace xercesc;

namespace {

constexpr const char* kCaption = "KPI definitions";
constexpr size_t kPathSize = 1024;  // the definition path, with its NUL

std::string Utf8(const XMLCh* text) { return dissector_xml::ToUtf8(text); }

std::string NameOf(const DOMElement* element) { return Utf8(element->getTagName()); }

// atol: leading blanks and a sign, digits up to the first other character; 0 when none.
long Number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

}  // namespace

// Bundles the parser with its error handler, so that the Xerces types stay confined to this
// source.
struct CKpiConfigReader::Parser {
  HandlerBase handler;  // raises the parser's fatal errors as exceptions
  // Declared after handler and so destroyed before it: the parser is created with the handler's
  // address, which must stay valid as long as the parser lives.
  std::unique_ptr<XercesDOMParser> dom;
};

// One file's walk: the file's elements in document order, each attribute in the order it stands.
class CKpiConfigReader::Walk {
 public:
  Walk(CKpiConfigReader& reader, std::string path, SessionInterface* session, std::list<CKpiGroup*>* groups)
      : m_reader(reader), m_path(std::move(path)), m_session(session), m_groups(groups) {}

  // Handles the root's direct children in file order and ignores elements of other names. A group
  // may stand before the global dimensions it uses, because an item's dimension names are not
  // looked up here but later, in CheckItemDimensions. Dimension tags match when they merely
  // contain "dim_value", so "dim_value_1" and "dim_value_2" both count, while "kpi_group" must
  // match exactly.
  void Document(const DOMElement* root) {
    for (const DOMElement* child = root->getFirstElementChild(); child;
         child = child->getNextElementSibling()) {
      const std::string name = NameOf(child);
      if (name == "global_dimensions_def") {
        for (const DOMElement* dim = child->getFirstElementChild(); dim; dim = dim->getNextElementSibling())
          if (NameOf(dim).find("dim_value") != std::string::npos) GlobalDimension(dim);
      } else if (name == "kpi_group") {
        Group(child);
      }
    }
  }

 private:
  struct Attribute {
    std::string name;
    std::string value;
  };
  // ReadValue fills value even when it also sets refusal, so a caller can still name the refused
  // definition in its message.
  struct Value {
    std::unique_ptr<CMeasValue> value;
    std::string refusal;  // why the definition cannot be taken; empty when it can
  };

  dissector_xml::ElementSource Source(const DOMElement* element) const {
    return dissector_xml::SourceOf(*m_reader.m_parser->dom, element);
  }

  // Copies the attributes to UTF-8 pairs in the order source.attributes gives them. ReadValue
  // depends on that order, since some attributes act on what an earlier one set.
  std::vector<Attribute> Attributes(const dissector_xml::ElementSource& source) const {
    std::vector<Attribute> attributes;
    for (const DOMAttr* a : source.attributes)
      attributes.push_back({Utf8(a->getName()), Utf8(a->getValue())});
    return attributes;
  }

  // An absent attribute reads as an empty text, as DOM defines it, so callers cannot tell it from
  // an empty one.
  std::string Attr(const DOMElement* element, const char* name) const {
    return Utf8(element->getAttribute(dissector_xml::FromUtf8(name).get()));
  }

  void Report(int line, const std::string& text) const {
    notifier::Show((m_path + ":" + std::to_string(line) + ": " + text).c_str(), kCaption);
  }

  // A value's attributes; a text that does not fit its field refuses the whole value.
  Value ReadValue(const DOMElement* element, int line) {
    // The type is set only by a recognised datatype; otherwise the cell keeps the type 0 it was
    // constructed with.
    Value result{std::make_unique<CMeasValue>(), {}};
    CMeasValue& value = *result.value;
    _SKpiDataSrc& source = *value.getValueDataSrc();
    // Copies a text into one of the fixed fields of the origin and keeps only the first refusal.
    // The limit counts UTF-8 bytes: name has 32, so 31 bytes fit beside the NUL, and a text of 32
    // is refused with "is longer than 31 characters". Cutting it instead would make the value
    // point at another source.
    auto put = [&](auto& field, const Attribute& a) {
      if (!SetKpiText(field, a.value) && result.refusal.empty())
        result.refusal = a.name + " \"" + a.value + "\" is longer than " + std::to_string(sizeof(field) - 1) +
                         " characters";
    };
    bool callSourceSeen = false;
    for (const Attribute& a : Attributes(Source(element))) {
      if (a.name == "name") {
        value.setColumnName(a.value);
      } else if (a.name == "timeout") {
        value.SetDimTimeOutSeconds(int(Number(a.value)));
      } else if (a.name == "maxnumber") {
        value.SetDimMaxNumber(int(Number(a.value)));
      } else if (a.name == "cce_name") {
        // An empty text is skipped so that it cannot wipe source.name, a field that protocol_name
        // fills as well. When both attributes carry a text, the later one in the file holds.
        if (a.value.empty()) continue;
        value.SetDimCceName(a.value);
        put(source.name, a);
      } else if (a.name == "cce_column_name") {
        if (a.value.empty()) continue;
        value.SetDimCceColumnName(a.value);
        put(source.column, a);
      } else if (a.name == "source") {
        source.source = kpi_texts::Source(a.value);
        callSourceSeen = source.source == KPI_SOURCE_CALL;
      } else if (a.name == "datatype") {
        if (auto type = kpi_texts::DataType(a.value)) kpi_cell::SetType(*value.getValue(), *type);
      } else if (a.name == "value_type") {
        source.valueKind = kpi_texts::ValueKind(a.value);
      } else if (a.name == "protocol_name") {
        if (!a.value.empty()) put(source.name, a);
      } else if (a.name == "protocol_id") {
        if (!a.value.empty()) source.protocolId = int32_t(Number(a.value));
      } else if (a.name == "ie_name") {
        if (!a.value.empty()) put(source.ieName, a);
      } else if (a.name == "ie_id") {
        if (!a.value.empty()) source.ieId = int32_t(Number(a.value));
      } else if (a.name == "cce_db_column_name") {
        // Takes effect only when source has already been read as a call source, so source must
        // stand before cce_db_column_name in the element. Otherwise the column name is ignored.
        if (callSourceSeen) put(source.column, a);
      }
    }
    // Waits until the loop is done because the check needs protocol_id and ie_id, which may stand
    // after ie_name.
    if (result.refusal.empty() && source.source == KPI_SOURCE_PACKET && source.ieName[0])
      CheckIeName(source, line);
    return result;
  }

  // The IE id addresses the IE; a name that says otherwise is most likely a mistake in the file.
  void CheckIeName(const _SKpiDataSrc& source, int line) const {
    std::vector<CStk*>* stacks = nullptr;
    if (!m_session || m_session->GetStkList(stacks) != 0 || !stacks || stacks->empty() || !stacks->front())
      return;
    CProtocol* protocol = stacks->front()->GetProtocolById(uint32_t(source.protocolId));
    if (!protocol || !protocol->GetCtiFile()) return;
    const _CtiNodeInfo* node = protocol->GetCtiFile()->FindNodeByID(uint32_t(source.ieId));
    const char* actual = node && node->internalUniqueName ? node->internalUniqueName : nullptr;
    if (actual && std::string_view(actual) == source.ieName) return;
    Report(line, "ie_name \"" + std::string(source.ieName) + "\" is not IE " + std::to_string(source.ieId) +
                     " of protocol " + std::to_string(source.protocolId) + " in the session's first stack (" +
                     (actual ? "that is \"" + std::string(actual) + "\"" : "which has no such IE") +
                     "); the IE is taken by its ie_id");
  }

  // Reads one definition and offers it to the store. The first definition of a name wins: a later
  // one is reported and dropped, and its limits are not applied to the first.
  void GlobalDimension(const DOMElement* element) {
    const int line = Source(element).line;
    Value read = ReadValue(element, line);
    const std::string name = read.value->getColumnName();
    auto refuse = [&](const std::string& why) {
      Report(line, "global dimension \"" + name + "\" is left out: " + why);
    };
    if (!read.refusal.empty()) return refuse(read.refusal);
    if (name == CKpiItem::kTimeColumn) return refuse("\"time\" is the time column of every item");
    // Both limits are read out before the value is handed to the store, so they do not depend on
    // what the call leaves in read.value.
    const int timeout = read.value->GetDimTimeOutSeconds();
    const int maxNumber = read.value->GetDimMaxNumber();
    if (!m_reader.m_target->AddGlobalDimension(read.value))
      return refuse("a dimension of that name is defined already, and its definition holds");
    m_reader.m_target->SetDimensionLimits(name, timeout, maxNumber);
  }

  void Group(const DOMElement* element) {
    // The group joins the list first, so that items taken into the store belong to a listed
    // group whatever happens later in the file.
    m_groups->push_back(new CKpiGroup);
    CKpiGroup* group = m_groups->back();
    group->SetGroupName(Attr(element, "name"));
    group->SetDescription(Attr(element, "description"));
    for (const DOMElement* child = element->getFirstElementChild(); child;
         child = child->getNextElementSibling())
      if (NameOf(child) == "kpi_item") Item(child, group);
  }

  // Builds an item completely, collecting the first reason against it, and only then decides. A
  // refusal does not stop the reading; the item is held by a unique_ptr until the end, so a
  // refused one is freed together with its measured values, and the rest of the group is still
  // read.
  void Item(const DOMElement* element, CKpiGroup* group) {
    const dissector_xml::ElementSource source = Source(element);
    auto item = std::make_unique<CKpiItem>();
    std::string refusal;
    int refusalLine = source.line;
    // Later reasons are dropped, so one message per item is shown, with the line of the element
    // that caused the first.
    auto refuse = [&](int line, std::string why) {
      if (!refusal.empty()) return;
      refusal = std::move(why);
      refusalLine = line;
    };

    for (const Attribute& a : Attributes(source)) {
      if (a.name == "name") {
        item->SetItemName(a.value);
      } else if (a.name == "description") {
        item->SetDescription(a.value);
      } else if (a.name == "interval") {
        item->SetInterval(static_cast<unsigned long>(Number(a.value)));
      } else if (a.name == "dim_indexed") {
        // The two flags treat unknown texts differently: only "true" turns dimension indexing on,
        // while only "false" turns the reset off. So dim_indexed="1" gives false, and reset="0"
        // leaves the reset on.
        item->SetDimIndexed(a.value == "true");
      } else if (a.name == "drill_down_clm_name") {
        item->SetDrillDownClmName(a.value);
      } else if (a.name == "drill_down_cce_name") {
        item->SetDrillDownCceName(a.value);
      } else if (a.name == "reset") {
        item->SetResetAction(a.value != "false");
      } else if (a.name == "datatype") {
        if (auto type = kpi_texts::DataType(a.value))
          kpi_cell::SetType(*item->getKpiMeasValue()->getValue(), *type);
      } else if (a.name == "type") {
        item->setKpiType(kpi_texts::KpiType(a.value, item->getKpiType()));
      }
    }
    // The attributes are done before the children are read, because AddDimension compares each
    // dimension with the item's own name.
    const std::string name = item->GetItemName();

    std::vector<std::string> dimensions;
    for (const DOMElement* child = element->getFirstElementChild(); child;
         child = child->getNextElementSibling()) {
      const std::string childName = NameOf(child);
      if (childName == "gui_info") {
        GuiInfo(child, *item);
      } else if (childName == "meas_values") {
        item->SetMeasLogOperator(kpi_texts::LogOperator(Attr(child, "type"), item->GetMeasLogOperator()));
        std::vector<CMeasValue*> values;
        for (const DOMElement* v = child->getFirstElementChild(); v; v = v->getNextElementSibling()) {
          if (NameOf(v).find("meas_value") == std::string::npos) continue;
          const int line = Source(v).line;
          Value read = ReadValue(v, line);
          if (!read.refusal.empty())
            refuse(line, "measured value \"" + read.value->getColumnName() + "\": " + read.refusal);
          // Released even when refused: AddMeasValues hands it to the item, which then frees it.
          // Keeping it in read would leave a dangling pointer in the list.
          values.push_back(read.value.release());
        }
        // Adds to what earlier meas_values elements brought. A value whose name is already there
        // replaces the earlier one.
        item->AddMeasValues(&values);
      } else if (childName == "algorithm") {
        item->SetFinalFormula(Attr(child, "final_formula"));
        for (const DOMElement* f = child->getFirstElementChild(); f; f = f->getNextElementSibling())
          if (NameOf(f).find("mid_formula") != std::string::npos)
            item->AddMidFormula(Attr(f, "mid_formula_str"));
      } else if (childName == "dimensions") {
        item->SetDimLogOperator(kpi_texts::LogOperator(Attr(child, "type"), item->GetDimLogOperator()));
        for (const DOMElement* d = child->getFirstElementChild(); d; d = d->getNextElementSibling()) {
          if (NameOf(d).find("dim_value") == std::string::npos) continue;
          const std::string dimension = Attr(d, "name");
          if (item->AddDimension(dimension) != 0)
            refuse(Source(d).line,
                   "its dimension \"" + dimension + "\" has the name of a column of the item");
          // Kept aside because the store may learn of the dimensions only once the item has been
          // accepted.
          dimensions.push_back(dimension);
        }
      }
    }

    CKpiItem::ColumnMap* measValues = nullptr;
    item->GetAllMeasValues(measValues);
    if (name == CKpiItem::kTimeColumn) refuse(source.line, "\"time\" is the item's time column");
    if (measValues->count(name)) refuse(source.line, "a measured value has the item's name");
    // Compares with every item the store already holds, so a duplicate is caught across files and
    // groups as well as within one group. The item read first stays.
    if (m_reader.m_target->FindKpiItem(name))
      refuse(source.line, "an item of that name is loaded already, and both would write one table");
    // Compiled last, since the formulas resolve their names through the measured values gathered
    // above, and only when nothing else has refused the item, so an earlier reason is not followed
    // by a needless compilation.
    if (refusal.empty() && item->CompileFormula() != 0) refuse(source.line, item->GetCompileError());
    if (!refusal.empty()) {
      Report(refusalLine, "kpi_item \"" + name + "\" is left out: " + refusal);
      return;
    }

    // Registered only now: an item left out must leave nothing behind in the store.
    CKpiItem* taken = item.release();
    std::list<CKpiItem*>* items = nullptr;
    group->GetAllKpiItems(items);
    items->push_back(taken);
    m_reader.m_target->AddKpiItem(taken);
    for (const std::string& dimension : dimensions)
      m_reader.m_target->RegisterDimensionItem(dimension, taken);
    // Remembers the item with its group, file and line, so that CheckItemDimensions can still
    // remove it from both places and say where it was defined. The group must stay alive until
    // then.
    m_reader.m_read.push_back({taken, group, m_path, source.line});
  }

  void GuiInfo(const DOMElement* element, CKpiItem& item) {
    for (const Attribute& a : Attributes(Source(element))) {
      if (a.name == "gui_name") {
        item.setGuiName(a.value);
      } else if (a.name == "x_unit") {
        item.setGuiXunit(a.value);
      } else if (a.name == "y_unit") {
        item.setGuiYunit(a.value);
      } else if (a.name == "x_db_column") {
        item.setGuiXdbColumn(a.value);
      } else if (a.name == "y_db_column") {
        item.setGuiYdbColumn(a.value);
      } else if (a.name == "guitype") {
        item.setKpiGraphType(kpi_texts::GraphType(a.value, item.getKpiGraphType()));
      }
    }
  }

  CKpiConfigReader& m_reader;
  const std::string m_path;
  SessionInterface* const m_session;
  std::list<CKpiGroup*>* const m_groups;
};

// Gives NULL for a missing target, when no parser can be made or when anything throws, so a reader
// that is handed out always has a parser. The constructor alone leaves dom empty.
std::unique_ptr<CKpiConfigReader> CKpiConfigReader::Create(IKpiConfigTarget* target, std::string confDir) {
  if (!target) return nullptr;
  try {
    std::unique_ptr<CKpiConfigReader> reader(new CKpiConfigReader(target, std::move(confDir)));
    reader->m_parser->dom =
        dissector_xml::CreateLocatingDomParser(XercesDOMParser::Val_Auto, true, &reader->m_parser->handler);
    return reader->m_parser->dom ? std::move(reader) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

CKpiConfigReader::CKpiConfigReader(IKpiConfigTarget* target, std::string confDir)
    : m_target(target), m_confDir(std::move(confDir)), m_parser(std::make_unique<Parser>()) {}

// Defined here, where Parser is a complete type, as destroying the pointer to it requires.
CKpiConfigReader::~CKpiConfigReader() = default;

// Gives an empty string for a name that is not valid or a path that is too long. The configured
// directory must end with its separator, since none is added: "conf/" and "calls" give
// "conf/KPI/calls.xml".
std::string CKpiConfigReader::DefinitionPath(const std::string& instanceName) const {
  static constexpr std::string_view kExtension = ".xml";
  if (!instancename::IsValid(instanceName, kExtension.size())) return {};
  std::string path = m_confDir.empty() ? CDirManager::CreateInstance()->GetConfDir() : m_confDir;
  path += "KPI/";
  path += instanceName;
  path += kExtension;
  // A path that would not fit is refused, never cut to another file's name.
  return path.size() < kPathSize ? path : std::string();
}

// 0 means that the file was parsed and walked, not that every definition in it was accepted. When
// an exception ends the walk midway the result is -1, but groups, items and dimensions taken
// before it stay in the list and the store.
int CKpiConfigReader::ReadFile(const char* instanceName, SessionInterface* session,
                               std::list<CKpiGroup*>* groups) {
  if (!instanceName || !groups) return -1;
  const std::string path = DefinitionPath(instanceName);
  if (path.empty()) {
    notifier::Show(
        ("the KPI instance name \"" + std::string(instanceName) + "\" cannot name a definition file").c_str(),
        kCaption);
    return -1;
  }
  try {
    XercesDOMParser& parser = *m_parser->dom;
    parser.parse(LocalFileInputSource(dissector_xml::FromUtf8(path.c_str()).get()));
    // The parser owns the document. The walk copies the texts it keeps into strings, so nothing it
    // stores points into the document.
    const DOMDocument* document = parser.getDocument();
    const DOMElement* root = document ? document->getDocumentElement() : nullptr;
    if (!root) return -1;
    Walk(*this, path, session, groups).Document(root);
  } catch (...) {
    return -1;
  }
  return 0;
}

// Belongs after the last ReadFile, because a dimension may be defined in a later file than the
// item that uses it. Returns how many items were removed; an item without dimensions always stays.
// Those kept remain in m_read, so another call checks them again.
int CKpiConfigReader::CheckItemDimensions() {
  int dropped = 0;
  std::vector<ReadItem> kept;
  for (const ReadItem& read : m_read) {
    CKpiItem::ColumnMap* dimensions = nullptr;
    read.item->GetDimensions(dimensions);
    // Points at a key inside the item's own map, so it is valid only until the item is deleted.
    // With several names missing, the last in name order is the one reported.
    const std::string* missing = nullptr;
    for (const auto& [name, value] : *dimensions)
      if (!m_target->FindGlobalDimension(name, false)) missing = &name;
    if (!missing) {
      kept.push_back(read);
      continue;
    }
    std::list<CKpiItem*>* items = nullptr;
    read.group->GetAllKpiItems(items);
    // The item leaves the group and the store before it is deleted, as both hold its pointer. The
    // message is built before the deletion too, because it reads the item's name and missing.
    items->remove(read.item);
    m_target->RemoveKpiItem(read.item);
    notifier::Show((read.file + ":" + std::to_string(read.line) + ": kpi_item \"" + read.item->GetItemName() +
                    "\" is left out: no global dimension defines its dimension \"" + *missing + "\"")
                       .c_str(),
                   kCaption);
    delete read.item;
    ++dropped;
  }
  m_read = std::move(kept);
  return dropped;
}
