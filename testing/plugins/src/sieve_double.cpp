// libsieve.so of the tests: a filter set that keeps filter names and their enabled flags, and a
// filter node that lets through what the session's filter set passes. Both log every call.
#include <map>
#include <new>
#include <string>
#include <xercesc/dom/DOM.hpp>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinenode.h"
#include "Nucleus/session.h"
#include "dissector/xml.h"
#include "platform/export.h"
#include "sieve/jexfilter.h"
#include "testing/plugins/double_log.h"

using namespace xercesc;
using plugin_doubles::Record;

namespace {

// Makes a null name printable, since a std::string must not be built from a null pointer.
std::string Text(const char* text) { return text ? text : "(null)"; }

// The element's name and attributes in document order: "name[a=1,b=2]".
std::string DescribeElement(const DOMElement* element) {
  std::string text = dissector_xml::ToUtf8(element->getNodeName()) + "[";
  // The map may be null, which the loop condition tests on each round; an element without
  // attributes gives "name[]".
  const DOMNamedNodeMap* attributes = element->getAttributes();
  for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
    const DOMNode* a = attributes->item(i);
    text += (i ? "," : "") + dissector_xml::ToUtf8(a->getNodeName()) + "=" +
            dissector_xml::ToUtf8(a->getNodeValue());
  }
  return text + "]";
}

class FilterSetDouble final : public IJex_Filter {
 public:
  int GetId(uint64_t* id, uint32_t* instance) override {
    *id = component_id::JEX_FILTER;
    *instance = 0;
    return 0;
  }
  // Clears both outputs for whatever id is asked, unlike FilterNodeDouble, which leaves them alone
  // when it refuses.
  int QueryInterface(uint64_t, void** out, uint8_t* flag) override {
    *out = nullptr;
    *flag = 0;
    return -1;
  }
  void Release() override {
    Record("sieve.filter Release");
    delete this;
  }
  int CreateOneFilter(const char* name) override {
    Record("sieve.filter CreateOneFilter " + Text(name));
    // A null name or one already present is refused, and the existing filter keeps its flag. A new
    // filter starts enabled.
    if (!name || m_filters.count(name)) return -1;
    m_filters[name] = true;
    return 0;
  }
  int EnableFilter(const char* name, bool enable) override {
    Record("sieve.filter EnableFilter " + Text(name) + " " + (enable ? "on" : "off"));
    // The count test keeps operator[] from creating a filter for an unknown name. Unknown and null
    // names change nothing, yet the call still returns 0.
    if (name && m_filters.count(name)) m_filters[name] = enable;
    return 0;
  }
  bool GetFilterEnableStatus(const char* name) override {
    // A null name is treated like an unknown one by starting from end(), so both give false. This
    // query is not logged.
    auto it = name ? m_filters.find(name) : m_filters.end();
    return it != m_filters.end() && it->second;
  }
  int DelOneFilter(const char* name) override {
    Record("sieve.filter DelOneFilter " + Text(name));
    // erase returns the number of entries removed, 1 or 0, so deleting an unknown name gives -1.
    return name && m_filters.erase(name) ? 0 : -1;
  }
  CMidFltElement* CreateOneFilterElement(const char* filterName) override {
    Record("sieve.filter CreateOneFilterElement " + Text(filterName));
    return nullptr;
  }
  int DelOneFilterElement(const char* filterName, CMidFltElement*) override {
    Record("sieve.filter DelOneFilterElement " + Text(filterName));
    return -1;
  }
  // Passes while some filter is enabled, as filters without conditions do.
  bool ProcessFrame(CJEXMessage* msg) override {
    Record("sieve.filter ProcessFrame " + plugin_doubles::DescribeMessage(msg));
    // The message has no influence on the verdict. With "a" off and "b" on every frame passes;
    // with both off, or with no filters at all, none does.
    for (const auto& [name, enabled] : m_filters)
      if (enabled) return true;
    return false;
  }
  int GetFilterNameList(std::list<std::string>* out) override {
    // Names are appended in the map's sorted order, and what the list already holds stays in it.
    for (const auto& [name, enabled] : m_filters) out->push_back(name);
    return 0;
  }
  int GetFilterElemList(std::string& name, std::list<CMidFltElement*>*& out) override {
    // An unknown name leaves the output untouched. Every known filter gets the same empty list,
    // which belongs to this object.
    if (!m_filters.count(name)) return -1;
    out = &m_noElements;
    return 0;
  }
  int UpdateFilterName(std::string& oldName, std::string& newName) override {
    Record("sieve.filter UpdateFilterName " + oldName + " " + newName);
    auto it = m_filters.find(oldName);
    // Renaming a filter to its own name is allowed, but taking the name of another filter is
    // refused, as it would overwrite that filter's flag.
    if (it == m_filters.end() || (newName != oldName && m_filters.count(newName))) return -1;
    // The flag is copied out first because erase invalidates the iterator.
    const bool enabled = it->second;
    m_filters.erase(it);
    m_filters[newName] = enabled;
    return 0;
  }
  int SaveFilterToXml(DOMDocument* document, DOMElement* parent) override {
    Record("sieve.filter SaveFilterToXml");
    // Writes one element per filter, in name order, straight under the parent. The attribute names
    // and the "1" or "0" must match what LoadFilterFromXml reads, or a saved set would not load
    // back the same.
    for (const auto& [name, enabled] : m_filters) {
      DOMElement* e = document->createElement(dissector_xml::FromUtf8("jex_filter").get());
      e->setAttribute(dissector_xml::FromUtf8("jex_filter_name").get(),
                      dissector_xml::FromUtf8(name.c_str()).get());
      e->setAttribute(dissector_xml::FromUtf8("jex_filter_enabled").get(),
                      dissector_xml::FromUtf8(enabled ? "1" : "0").get());
      parent->appendChild(e);
    }
    return 0;
  }
  // Logs every element it is given and adds a filter for each "jex_filter" that names one.
  int LoadFilterFromXml(DOMNodeList* nodes) override {
    // A null list counts as an empty one: nothing is loaded and the result is 0.
    for (XMLSize_t i = 0; nodes && i < nodes->getLength(); ++i) {
      const DOMNode* node = nodes->item(i);
      // Text and comment nodes between elements are skipped; the cast that follows is valid only
      // for element nodes.
      if (node->getNodeType() != DOMNode::ELEMENT_NODE) continue;
      const auto* element = static_cast<const DOMElement*>(node);
      Record("sieve.filter LoadFilterFromXml " + DescribeElement(element));
      const std::string name =
          dissector_xml::ToUtf8(element->getAttribute(dissector_xml::FromUtf8("jex_filter_name").get()));
      // The name attribute decides, not the element's own name. Only the exact value "0" disables
      // a filter, so a missing enabled attribute, read as an empty string, leaves it enabled. A
      // name already in the set takes the loaded flag.
      if (!name.empty())
        m_filters[name] = dissector_xml::ToUtf8(element->getAttribute(
                              dissector_xml::FromUtf8("jex_filter_enabled").get())) != "0";
    }
    return 0;
  }
  void SetSessionInterface(SessionInterface* session) override {
    Record(std::string("sieve.filter SetSessionInterface ") + (session ? "session" : "none"));
  }

 private:
  ~FilterSetDouble() = default;
  std::map<std::string, bool> m_filters;  // name -> enabled
  std::list<CMidFltElement*> m_noElements;
};

class FilterNodeDouble final : public CPipeLineNodeBase {
 public:
  int GetId(uint64_t* id, uint32_t* instance) override {
    *id = component_id::FILTER_NODE;
    *instance = 0;
    return 0;
  }
  // Hands out the session's filter set with the flag set; other ids leave both outputs alone.
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override {
    // Success does not promise a pointer: until Init has found a filter set, the output for
    // JEX_FILTER is null.
    if (id != component_id::JEX_FILTER) return -1;
    *out = m_filter;
    *flag = 1;
    return 0;
  }
  void Release() override {
    Record("sieve.node Release");
    CPipeLineNodeBase::Release();
  }
  int Init(SessionInterface* session, HWND) override {
    // The filter set is fetched once, here. A session that gets another one later is not noticed
    // until the next Init, and without a session the node has none.
    m_filter = session ? session->GetFilter() : nullptr;
    Record(std::string("sieve.node Init filter=") + (m_filter ? "yes" : "no") +
           " linked=" + (GetPrev() ? "yes" : "no"));
    return 0;
  }
  void Start() override {
    Record("sieve.node Start");
    CPipeLineNodeBase::Start();
  }
  void Stop() override {
    Record("sieve.node Stop");
    CPipeLineNodeBase::Stop();
  }
  // Text frames pass untested; other frames pass when the filter set lets them.
  int ProcessMessage(CJEXMessage* msg) override {
    Record("sieve.node ProcessMessage " + plugin_doubles::DescribeMessage(msg));
    // The message itself must not be null, but it may carry no frame; such a message is not exempt
    // and goes to the filter set.
    const _SFrame* frame = PipeLineMsgFrame(reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr()));
    const bool untested = frame && (frame->kind == FRAME_KIND_TEXT || frame->kind == 2);
    // Exempt frames never reach the filter set, so they leave no "sieve.filter ProcessFrame" line.
    // Without a filter set all other frames are dropped.
    if (untested || (m_filter && m_filter->ProcessFrame(msg))) {
      PassOn(msg);
    } else {
      // Each message is either passed on or released here, never both; leaving out the release
      // would leak the dropped ones. The result is 0 in both cases, so the caller cannot tell them
      // apart.
      ReleasePipeLineMsg(msg);
    }
    return 0;
  }

 private:
  IJex_Filter* m_filter = nullptr;  // the session's; not owned
};

}  // namespace

extern "C" TALVEX_EXPORT IJex_Filter* CreateJexFilter() {
  // The call is logged before the failure switch is asked, so refused requests show too. The
  // caller owns the set and ends it with Release.
  Record("sieve CreateJexFilter");
  if (plugin_doubles::FactoryFails("CreateJexFilter")) return nullptr;
  return new (std::nothrow) FilterSetDouble;
}

extern "C" TALVEX_EXPORT IDataProcessorNode* CreateInstance() {
  Record("sieve CreateInstance");
  if (plugin_doubles::FactoryFails("CreateInstance")) return nullptr;
  return new (std::nothrow) FilterNodeDouble;
}
