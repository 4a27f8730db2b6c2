/*
 * Keeps named filters in a map and decides whether a frame passes at least one enabled filter.
 * Calls that take a name look the filter up first and leave conditions and their tests to it;
 * saving and loading go through the XML helpers, which get the set itself. A session has to be set
 * before filters are created, because each filter receives it at creation.
 */
#include "filters/jexfilter_set.h"

#include <atomic>
#include <new>

#include "persistence/filter_xml.h"

namespace {

// Sets made in the process so far; the next set's instance number.
std::atomic<uint32_t> g_setsMade{0};

}  // namespace

// Relaxed order suffices: the counter only has to hand out distinct numbers and guards no other
// data.
CJexFilter::CJexFilter() : m_instance(g_setsMade.fetch_add(1, std::memory_order_relaxed)) {}

CJexFilter* CJexFilter::MakeCopy(IJex_Filter& source, SessionInterface* session) {
  uint64_t id = 0;
  uint32_t instance = 0;
  source.GetId(&id, &instance);
  // The copy takes over the source's instance number, so GetId reports the same pair for both. The
  // deleter ends a half-built copy through Release.
  std::unique_ptr<CJexFilter, void (*)(CJexFilter*)> copy(new (std::nothrow) CJexFilter(CopyTag{}, instance),
                                                          [](CJexFilter* f) { f->Release(); });
  if (!copy) return nullptr;
  // Must precede the loop, since CreateOneFilter passes the current session on to each new filter.
  copy->SetSessionInterface(session);
  std::list<std::string> names;
  source.GetFilterNameList(&names);
  for (std::string& name : names) {
    std::list<CMidFltElement*>* elements = nullptr;
    if (source.GetFilterElemList(name, elements) != 0 || elements == nullptr) continue;
    if (copy->CreateOneFilter(name.c_str()) != 0) continue;
    copy->EnableFilter(name.c_str(), source.GetFilterEnableStatus(name.c_str()));
    // Assigns whole conditions in list order; the copy owns its own elements, so later edits of
    // the source's do not reach it.
    for (const CMidFltElement* e : *elements) *copy->CreateOneFilterElement(name.c_str()) = *e;
  }
  return copy.release();
}

int CJexFilter::GetId(uint64_t* id, uint32_t* instance) {
  if (id) *id = component_id::JEX_FILTER;
  if (instance) *instance = m_instance;
  return 0;
}

int CJexFilter::QueryInterface(uint64_t, void** out, uint8_t* flag) {
  if (out) *out = nullptr;
  if (flag) *flag = 0;
  return -1;
}

COneFilter* CJexFilter::Find(const char* name) {
  if (name == nullptr) return nullptr;
  auto it = m_filters.find(name);
  return it == m_filters.end() ? nullptr : it->second.get();
}

int CJexFilter::CreateOneFilter(const char* name) {
  if (name == nullptr || Find(name) != nullptr) return -1;
  auto filter = std::make_unique<COneFilter>(name);
  filter->SetSessionInterface(m_pSession);
  m_filters.emplace(name, std::move(filter));
  return 0;
}

int CJexFilter::EnableFilter(const char* name, bool enable) {
  if (COneFilter* f = Find(name)) f->Enable(enable);
  return 0;
}

bool CJexFilter::GetFilterEnableStatus(const char* name) {
  COneFilter* f = Find(name);
  return f != nullptr && f->GetEnableStatus();
}

int CJexFilter::DelOneFilter(const char* name) {
  if (name == nullptr) return -1;
  return m_filters.erase(name) == 1 ? 0 : -1;
}

CMidFltElement* CJexFilter::CreateOneFilterElement(const char* filterName) {
  COneFilter* f = Find(filterName);
  return f != nullptr ? f->CreateOneFilterElement() : nullptr;
}

int CJexFilter::DelOneFilterElement(const char* filterName, CMidFltElement* element) {
  COneFilter* f = Find(filterName);
  return f != nullptr ? f->DelOneFilterElement(element) : 0;
}

bool CJexFilter::ProcessFrame(CJEXMessage* msg) {
  // The enabled check is needed because a disabled COneFilter accepts every frame. With A disabled
  // and B enabled but rejecting, the result is false; without the check A would let the frame
  // through. An empty set passes nothing.
  for (auto& [name, filter] : m_filters)
    if (filter->GetEnableStatus() && filter->ProcessFrame(msg)) return true;
  return false;
}

int CJexFilter::GetFilterNameList(std::list<std::string>* out) {
  if (out == nullptr) return 0;
  for (auto& [name, filter] : m_filters) out->push_back(name);
  return 0;
}

int CJexFilter::GetFilterElemList(std::string& name, std::list<CMidFltElement*>*& out) {
  COneFilter* f = Find(name.c_str());
  if (f == nullptr) return -1;
  f->GetFilterElemList(out);
  return 0;
}

int CJexFilter::UpdateFilterName(std::string& oldName, std::string& newName) {
  auto it = m_filters.find(oldName);
  if (it == m_filters.end()) return -1;
  // Comes before the duplicate test, which would find the filter itself and return -1.
  if (oldName == newName) return 0;
  if (m_filters.count(newName) != 0) return -1;
  // Taken out before the erase, which would otherwise destroy the filter. The object itself
  // survives, so condition pointers held by an editor stay valid.
  std::unique_ptr<COneFilter> filter = std::move(it->second);
  m_filters.erase(it);
  filter->UpdateFilterName(newName);
  m_filters.emplace(newName, std::move(filter));
  return 0;
}

int CJexFilter::SaveFilterToXml(xercesc::DOMDocument* document, xercesc::DOMElement* parent) {
  return sieve_detail::SaveFilters(*this, document, parent);
}

int CJexFilter::LoadFilterFromXml(xercesc::DOMNodeList* nodes) {
  return sieve_detail::LoadFilters(*this, nodes);
}
