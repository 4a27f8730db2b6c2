/*
 * Parses the session's XML document and spreads its sections over the objects that use them. Load
 * walks the children of the root once and picks a reader by element name, skipping names it does
 * not know. Probes and applications are stored in the CSessionFile itself. Columns and colours go
 * to the view builder, filters to the filter set and result files to the session. A failure
 * surfaces as an exception or a missing root, and both end in -1.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "Nucleus/sessionfile.h"
#include "dissector/xml.h"
#include "documentxml.h"
#include "presenter/decviewbuilder.h"
#include "sieve/jexfilter.h"

using namespace session_xml;
using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

// Ignores warnings and errors; a fatal error ends the parse.
class FatalOnly final : public xercesc::ErrorHandler {
 public:
  void warning(const xercesc::SAXParseException&) override {}
  // Validation is on, and Xerces reports violations here. Swallowing them lets a well-formed
  // document load even when it does not satisfy a DTD.
  void error(const xercesc::SAXParseException&) override {}
  // The exception unwinds out of parse() into the catch of Load, before any section has been
  // applied.
  void fatalError(const xercesc::SAXParseException& e) override { throw e; }
  void resetErrors() override {}
};

// Calls visit with every child element of parent named name, in document order.
template <class Visit>
void ForEachChild(const DOMElement* parent, const char* name, Visit visit) {
  // Only direct children are visited. The type test comes first because the whitespace of an
  // indented document appears as text nodes, which must not be cast to elements.
  for (DOMNode* node = parent->getFirstChild(); node; node = node->getNextSibling())
    if (node->getNodeType() == DOMNode::ELEMENT_NODE && NameOf(node) == name)
      visit(static_cast<const DOMElement*>(node));
}

SProbePort ReadPort(const DOMElement* e) {
  SProbePort port;
  CopyText(e, "name", port.name, sizeof port.name);
  CopyText(e, "description", port.description, sizeof port.description);
  CopyText(e, "stack_name", port.stackName, sizeof port.stackName);
  // Number works in 64 bits, so an address above the int range, such as 3232235777, keeps all its
  // 32 bits.
  port.address = uint32_t(Number(e, "ip_addr"));
  port.internalId = uint8_t(Number(e, "internal_id"));
  port.type = int(Number(e, "port_type"));
  port.id = uint8_t(Number(e, "id"));
  port.selected = Number(e, "is_selected") != 0 ? 1 : 0;
  return port;
}

CSessionFile::RecordedProbe ReadProbe(const DOMElement* e) {
  CSessionFile::RecordedProbe recorded;
  SProbe& probe = recorded.probe;
  CopyText(e, "name", probe.name, sizeof probe.name);
  CopyText(e, "description", probe.description, sizeof probe.description);
  probe.type = int(Number(e, "probe_type"));
  probe.id = uint8_t(Number(e, "id"));
  probe.address = uint32_t(Number(e, "ip_addr"));
  // Ports keep their document order, and that position is the index into the array GetPorts fills.
  ForEachChild(e, "port", [&](const DOMElement* p) { recorded.ports.push_back(ReadPort(p)); });
  return recorded;
}

std::unique_ptr<_SSessionApp> ReadApp(const DOMElement* e) {
  auto app = std::make_unique<_SSessionApp>();
  app->uniqueAppName = Text(e, "unique_app_name");
  app->dataModuleName = Text(e, "app_dp_module_name");
  app->guiModuleName = Text(e, "app_gui_module_name");
  app->ioModuleName = Text(e, "app_io_module_name");
  app->appType = Text(e, "app_type");
  // The count only decides whether instances are read at all. How many are read follows from the
  // elements: a count of 1 with three elements yields three instances.
  if (Number(e, "app_instance_no") > 0) {
    ForEachChild(e, "app_instance", [&](const DOMElement* i) {
      auto instance = std::make_unique<_SAppInstance>();
      instance->name = Text(i, "app_instance_name");
      instance->description = Text(i, "app_instance_description");
      // The key is a separate copy, so it does not depend on the instance whose ownership moves in
      // the same call.
      const std::string name = instance->name;
      app->instances.emplace(name, std::move(instance));  // of two equal names the first stays
    });
  }
  return app;
}

void ReadColumns(const DOMElement* section, CDecViewBuilder* builder) {
  std::vector<_SMoColumn> columns;
  ForEachChild(section, "jex_mo_column", [&](const DOMElement* e) {
    // Zeroed first, because stackId is assigned for two column types only and must be 0 for the
    // others.
    _SMoColumn c{};
    CopyText(e, "jex_mo_column_name", c.name, sizeof c.name);
    c.type = uint32_t(Number(e, "jex_mo_column_type"));
    // stackId has two meanings, chosen by the type: the time format of a time stamp column, or the
    // stack id of an IE value column. WriteColumns makes the same choice.
    if (c.type == MO_COLUMN_TIME_STAMP) c.stackId = uint32_t(Number(e, "jex_mo_column_tm_format"));
    if (c.type == MO_COLUMN_IE_VALUE) c.stackId = uint32_t(Number(e, "jex_mo_column_stk_id"));
    c.protocolId = uint32_t(Number(e, "jex_mo_column_protocol_id"));
    c.ieId = uint32_t(Number(e, "jex_mo_column_ie_id"));
    c.enabled = Number(e, "jex_mo_column_enable") != 0 ? 1 : 0;
    columns.push_back(c);
  });
  // The section's columns replace the builder's, also when it lists none (a session saved
  // without columns); a document without the section leaves them.
  if (!builder) return;
  // Pointers are taken only after the vector has stopped growing, since growth would move the
  // elements. They refer to local storage and are valid until this function returns.
  std::vector<_SMoColumn*> pointers;
  for (_SMoColumn& c : columns) pointers.push_back(&c);
  builder->ApplyNewMoColumn(&pointers);
}

void ReadColours(const DOMElement* section, CDecViewBuilder* builder) {
  ForEachChild(section, "jex_mo_color_theme_item", [&](const DOMElement* e) {
    if (!builder) return;
    // The builder creates the rule and it is filled in place. Nothing here removes rules the
    // builder already has, unlike the columns, which are replaced.
    CMOColorCfg* rule = builder->CreateMOColorCfg();
    if (!rule) return;
    rule->sourceType = uint32_t(Number(e, "jex_mo_color_src_type"));
    rule->logicalLinkId = uint32_t(Number(e, "jex_mo_color_logical_link_id"));
    rule->stackId = uint32_t(Number(e, "jex_mo_color_stk_id"));
    rule->protocolName = Text(e, "jex_mo_color_protocol_name");
    rule->protocolId = uint32_t(Number(e, "jex_mo_color_protocol_id"));
    rule->ieId = uint32_t(Number(e, "jex_mo_color_ie_id"));
    CopyText(e, "jex_mo_color_target_value", rule->targetValue, sizeof rule->targetValue);
    rule->highlighted = Number(e, "jex_mo_color_highlighted") != 0 ? 1 : 0;
    rule->bold = Number(e, "jex_mo_color_bold") != 0 ? 1 : 0;
    // Colours are saved as signed numbers. The cast restores the bits: -16777216 becomes
    // 0xFF000000 again.
    rule->textColour = uint32_t(Number(e, "jex_mo_color_text_color"));
    rule->backgroundColour = uint32_t(Number(e, "jex_mo_color_bk_color"));
  });
}

}  // namespace

// Returns 0 on success and -1 on failure. Probes and applications are appended to what the object
// holds, and sections take effect in document order, so an exception midway leaves the earlier
// ones applied.
int CSessionFile::Load() {
  if (!m_session) return -1;
  // Declared ahead of the parser so that it outlives the parser it is passed to.
  FatalOnly handler;
  try {
    // The parser of the system never reads an external DTD or entity, whatever the scheme.
    auto parser = dissector_xml::CreateDomParser(xercesc::XercesDOMParser::Val_Always, true, &handler);
    parser->parse(m_session->GetSessionFileName());
    const xercesc::DOMDocument* doc = parser->getDocument();
    const DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
    if (!root) return -1;
    CDecViewBuilder* builder = m_session->GetDecViewBuilder();
    for (DOMNode* node = root->getFirstChild(); node; node = node->getNextSibling()) {
      if (node->getNodeType() != DOMNode::ELEMENT_NODE) continue;
      const auto* section = static_cast<const DOMElement*>(node);
      const std::string name = NameOf(section);
      if (name == "probe_cfg") {
        ForEachChild(section, "probe", [&](const DOMElement* e) { m_probes.push_back(ReadProbe(e)); });
      } else if (name == "activated_app_cfg") {
        // release() hands each application to m_apps, whose entries ClearApps deletes.
        ForEachChild(section, "jex_application",
                     [&](const DOMElement* e) { m_apps.push_back(ReadApp(e).release()); });
      } else if (name == "jex_filter_cfg") {
        if (IJex_Filter* filter = m_session->GetFilter()) filter->LoadFilterFromXml(section->getChildNodes());
      } else if (name == "jex_mo_column_cfg") {
        ReadColumns(section, builder);
      } else if (name == "jex_res_file_cookie") {
        ForEachChild(section, "jex_res_file", [&](const DOMElement* e) {
          std::string file = Text(e, "jex_res_file_name");
          // Presence is tested separately because Number cannot tell a missing attribute from 0,
          // and a missing type has to become 1.
          const bool typed = e->hasAttribute(dissector_xml::FromUtf8("jex_res_file_gui_type").get());
          m_session->CreateResFile(file, "", typed ? int(Number(e, "jex_res_file_gui_type")) : 1);
        });
      } else if (name == "jex_mo_color_theme_cfg") {
        ReadColours(section, builder);
      }
    }
    return 0;
  } catch (...) {
    return -1;
  }
}
