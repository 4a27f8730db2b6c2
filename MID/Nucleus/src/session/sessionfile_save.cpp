/*
 * Builds the session document in memory and swaps it in for the file on disk. The run mode decides
 * where probes and applications come from: live objects, or the records this CSessionFile holds.
 * Each section is added even when its source is absent, and stays empty then. The finished tree
 * goes to a temporary file that is renamed over the real one, so a failed save leaves the previous
 * document in place.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/sessionfile.h"
#include "dissector/xml.h"
#include "documentxml.h"
#include "presenter/decviewbuilder.h"
#include "sieve/jexfilter.h"

using namespace session_xml;
using xercesc::DOMDocument;
using xercesc::DOMElement;

namespace {

// Buffer size for one query of the probe manager, used for the probes and again for the ports of
// each probe.
constexpr int kMaxRecords = 256;

// The attribute names are a contract with ReadProbe and ReadPort in the loader. A name changed on
// one side only would read back as 0 or empty text.
void WriteProbe(DOMDocument* doc, DOMElement* section, const SProbe& probe,
                const std::vector<SProbePort>& ports) {
  DOMElement* e = AddChild(doc, section, "probe");
  SetText(e, "name", probe.name);
  SetText(e, "description", probe.description);
  SetSigned(e, "probe_type", probe.type);
  SetUnsigned(e, "id", probe.id);
  SetUnsigned(e, "ip_addr", probe.address);
  for (const SProbePort& port : ports) {
    DOMElement* p = AddChild(doc, e, "port");
    SetText(p, "name", port.name);
    SetText(p, "description", port.description);
    SetSigned(p, "port_type", port.type);
    SetUnsigned(p, "id", port.id);
    SetUnsigned(p, "ip_addr", port.address);
    SetUnsigned(p, "internal_id", port.internalId);
    SetText(p, "stack_name", port.stackName);
    SetUnsigned(p, "is_selected", port.selected ? 1 : 0);
  }
}

void WriteApps(DOMDocument* doc, DOMElement* section, const std::list<_SSessionApp*>& apps) {
  for (const _SSessionApp* app : apps) {
    if (!app) continue;
    DOMElement* e = AddChild(doc, section, "jex_application");
    SetText(e, "unique_app_name", app->uniqueAppName);
    SetText(e, "app_dp_module_name", app->dataModuleName);
    SetText(e, "app_gui_module_name", app->guiModuleName);
    SetText(e, "app_io_module_name", app->ioModuleName);
    SetText(e, "app_type", app->appType);
    // ReadApp looks for instances only when this number is above 0, so it must be written along
    // with them.
    SetUnsigned(e, "app_instance_no", app->instances.size());
    for (const auto& [name, instance] : app->instances) {
      DOMElement* i = AddChild(doc, e, "app_instance");
      // The name comes from the map key, so an entry with a null instance is still saved, with an
      // empty description.
      SetText(i, "app_instance_name", name);
      SetText(i, "app_instance_description", instance ? instance->description : std::string());
    }
  }
}

void WriteColumns(DOMDocument* doc, DOMElement* section, CDecViewBuilder* builder) {
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  // Both lists are requested by one call, but only the first is written. It stays null if the
  // builder sets nothing.
  builder->GetMtMoColumnInfoRef(mo, mt);
  if (!mo) return;
  for (const _SMoColumn* column : *mo) {
    if (!column) continue;
    DOMElement* e = AddChild(doc, section, "jex_mo_column");
    // strnlen bounds the read, so a name that fills its array without a terminating NUL is still
    // taken correctly.
    SetText(e, "jex_mo_column_name", std::string(column->name, strnlen(column->name, sizeof column->name)));
    SetUnsigned(e, "jex_mo_column_type", column->type);
    if (column->type == MO_COLUMN_TIME_STAMP) SetUnsigned(e, "jex_mo_column_tm_format", column->stackId);
    if (column->type == MO_COLUMN_IE_VALUE) {
      SetUnsigned(e, "jex_mo_column_stk_id", column->stackId);
      SetUnsigned(e, "jex_mo_column_protocol_id", column->protocolId);
      SetUnsigned(e, "jex_mo_column_ie_id", column->ieId);
    }
    SetUnsigned(e, "jex_mo_column_enable", column->enabled ? 1 : 0);
  }
}

void WriteColours(DOMDocument* doc, DOMElement* section, CDecViewBuilder* builder) {
  std::vector<CMOColorCfg*>* rules = nullptr;
  builder->GetMOColorCfgList(rules);
  if (!rules) return;
  for (const CMOColorCfg* rule : *rules) {
    if (!rule) continue;
    DOMElement* e = AddChild(doc, section, "jex_mo_color_theme_item");
    SetUnsigned(e, "jex_mo_color_src_type", rule->sourceType);
    SetUnsigned(e, "jex_mo_color_logical_link_id", rule->logicalLinkId);
    // Rules of other source types omit these attributes, and the loader then reads them as 0 or
    // empty text.
    if (rule->sourceType == 2 || rule->sourceType == 3) {
      SetUnsigned(e, "jex_mo_color_stk_id", rule->stackId);
      SetText(e, "jex_mo_color_protocol_name", rule->protocolName);
      SetUnsigned(e, "jex_mo_color_protocol_id", rule->protocolId);
      SetUnsigned(e, "jex_mo_color_ie_id", rule->ieId);
      SetText(e, "jex_mo_color_target_value",
              std::string(rule->targetValue, strnlen(rule->targetValue, sizeof rule->targetValue)));
    }
    SetUnsigned(e, "jex_mo_color_highlighted", rule->highlighted ? 1 : 0);
    SetUnsigned(e, "jex_mo_color_bold", rule->bold ? 1 : 0);
    // Written as signed 32-bit numbers, so 0xFFFFFFFF appears as -1. ReadColours casts it back to
    // the same bits.
    SetSigned(e, "jex_mo_color_text_color", int32_t(rule->textColour));
    SetSigned(e, "jex_mo_color_bk_color", int32_t(rule->backgroundColour));
  }
}

// A new empty file beside path, which the document is written to before it replaces path.
std::string MakeTemporary(const std::string& path) {
  // Staying in the folder of path keeps both files on one file system, which rename needs to
  // replace the target in a single step. mkstemp requires the six trailing X and overwrites them
  // in this string.
  std::string name = path + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return {};
  // The replaced document keeps its permissions; a new one is readable by all, as a file made
  // the ordinary way would be.
  struct stat old {};
  // mkstemp creates the file for its owner only, hence the explicit mode. The mask drops the file
  // type bits from st_mode: 0100644 becomes 0644.
  fchmod(fd, stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644);
  // Only the name is passed on; WriteDocument is given the path, not this descriptor.
  close(fd);
  return name;
}

}  // namespace

int CSessionFile::Save() {
  if (!m_session) return -1;
  const std::string path = m_session->GetSessionFileName();
  // Declared outside the try block so that the catch can remove the file. Empty means that none
  // has been made yet.
  std::string temporary;
  try {
    dissector_xml::DocumentPtr doc = dissector_xml::CreateDocument("jex_session");
    if (!doc) return -1;
    DOMElement* root = doc->getDocumentElement();
    const _EJEX_RUN_MODE mode = m_session->GetRunMode();
    CDecViewBuilder* builder = m_session->GetDecViewBuilder();

    DOMElement* probes = AddChild(doc.get(), root, "probe_cfg");
    if (mode == RUN_MODE_REALTIME) {
      if (m_probeManager) {
        std::vector<SProbe> list(kMaxRecords);
        // A negative result counts as no probes. Otherwise the list shrinks from its buffer size
        // to the number reported.
        list.resize(size_t(std::max(0, m_probeManager->GetProbes(list.data(), kMaxRecords))));
        for (const SProbe& probe : list) {
          std::vector<SProbePort> ports(kMaxRecords);
          // The probe manager is asked by probe id, whereas CSessionFile::GetPorts takes a
          // position in its list.
          ports.resize(size_t(std::max(0, m_probeManager->GetPorts(probe.id, ports.data(), kMaxRecords))));
          WriteProbe(doc.get(), probes, probe, ports);
        }
      }
    } else {
      // The document's own records: every probe with the ports recorded at its position.
      for (const RecordedProbe& recorded : m_probes)
        WriteProbe(doc.get(), probes, recorded.probe, recorded.ports);
    }

    DOMElement* apps = AddChild(doc.get(), root, "activated_app_cfg");
    if (mode == RUN_MODE_REALTIME || mode == RUN_MODE_REPLAY) {
      // Without a pipeline of this type the section stays empty; the applications in m_apps are
      // not used as a substitute in these two modes.
      if (auto* pipeline = dynamic_cast<CJexPipeLineController*>(m_session->GetPipeLineController()))
        WriteApps(doc.get(), apps, pipeline->GetActivatedApps());
    } else {
      WriteApps(doc.get(), apps, m_apps);
    }

    DOMElement* filters = AddChild(doc.get(), root, "jex_filter_cfg");
    if (IJex_Filter* filter = m_session->GetFilter()) filter->SaveFilterToXml(doc.get(), filters);

    DOMElement* columns = AddChild(doc.get(), root, "jex_mo_column_cfg");
    if (builder) WriteColumns(doc.get(), columns, builder);

    // Added without content, and Load has no branch for this name.
    AddChild(doc.get(), root, "jex_mt_column_cfg");

    DOMElement* results = AddChild(doc.get(), root, "jex_res_file_cookie");
    std::list<std::string> names;
    m_session->GetResFileList(names);
    for (const std::string& name : names) {
      DOMElement* e = AddChild(doc.get(), results, "jex_res_file");
      SetText(e, "jex_res_file_name", name);
      // Written for each result file, so the loader's default of 1 applies only to documents that
      // lack the attribute.
      SetSigned(e, "jex_res_file_gui_type", m_session->GetResFileGuiType(name));
    }

    DOMElement* colours = AddChild(doc.get(), root, "jex_mo_color_theme_cfg");
    if (builder) WriteColours(doc.get(), colours, builder);

    // Made only once the tree is complete, so an exception while collecting data leaves no stray
    // file behind.
    temporary = MakeTemporary(path);
    if (temporary.empty()) return -1;
    // The order matters: rename runs only after the write has reported 0, so an incomplete file
    // never replaces the document.
    if (dissector_xml::WriteDocument(doc.get(), temporary.c_str(), dissector_xml::XmlLayout::Pretty) != 0 ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
      std::remove(temporary.c_str());
      return -1;
    }
    return 0;
  } catch (...) {
    if (!temporary.empty()) std::remove(temporary.c_str());
    return -1;
  }
}
