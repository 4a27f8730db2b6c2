#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sieve/filter.h"
#include "sieve/jexfilter.h"

/// A session's set of display filters, keyed by name in byte order. Owns its filters. Takes no
/// lock: the editor changes it on the GUI thread, and a filter run tests frames against a private
/// copy of it (MakeCopy), so the two never meet on one object.
class CJexFilter final : public IJex_Filter {
 public:
  /// A new empty set; its instance number is the count of sets made before it in the process.
  CJexFilter();
  CJexFilter(const CJexFilter&) = delete;
  CJexFilter& operator=(const CJexFilter&) = delete;

  /// A new set holding copies of every filter of source (names, enabled flags, conditions with
  /// their kept catalogue nodes), bound to session. It carries source's instance number and does
  /// not count as a set made. NULL when memory runs out.
  static CJexFilter* MakeCopy(IJex_Filter& source, SessionInterface* session);

  int GetId(uint64_t* id, uint32_t* instance) override;
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override;
  void Release() override { delete this; }
  int CreateOneFilter(const char* name) override;
  int EnableFilter(const char* name, bool enable) override;
  bool GetFilterEnableStatus(const char* name) override;
  int DelOneFilter(const char* name) override;
  CMidFltElement* CreateOneFilterElement(const char* filterName) override;
  int DelOneFilterElement(const char* filterName, CMidFltElement* element) override;
  bool ProcessFrame(CJEXMessage* msg) override;
  int GetFilterNameList(std::list<std::string>* out) override;
  int GetFilterElemList(std::string& name, std::list<CMidFltElement*>*& out) override;
  int UpdateFilterName(std::string& oldName, std::string& newName) override;
  int SaveFilterToXml(xercesc::DOMDocument* document, xercesc::DOMElement* parent) override;
  int LoadFilterFromXml(xercesc::DOMNodeList* nodes) override;
  void SetSessionInterface(SessionInterface* session) override { m_pSession = session; }

 private:
  struct CopyTag {};
  CJexFilter(CopyTag, uint32_t instance) : m_instance(instance) {}
  ~CJexFilter() = default;

  COneFilter* Find(const char* name);

  std::map<std::string, std::unique_ptr<COneFilter>> m_filters;  // by name, byte order
  SessionInterface* m_pSession = nullptr;                        // given to filters made afterwards
  uint32_t m_instance;
};
