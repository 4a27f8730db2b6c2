#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <xercesc/util/XercesDefs.hpp>

#include "Nucleus/pipeline.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMNodeList;
XERCES_CPP_NAMESPACE_END

class CJEXMessage;
class CMidFltElement;
class SessionInterface;

namespace component_id {
constexpr uint64_t JEX_FILTER = 0x67BF6D62A34148F5ull;   ///< sieve: a session's filter set (IJex_Filter)
constexpr uint64_t FILTER_NODE = 0xE74E64A606764102ull;  ///< sieve: the pipeline filter node
}  // namespace component_id

/// Name of sieve's factory export of a session's filter set: no arguments, a new IJex_Filter*
/// that the caller ends with Release. Sieve's exports carry no component id.
constexpr const char* SIEVE_FILTER_FACTORY = "CreateJexFilter";
/// Name of sieve's factory export of the filter node: no arguments, a new IDataProcessorNode*.
constexpr const char* SIEVE_NODE_FACTORY = "CreateInstance";

/// A session's set of named display filters. A frame passes when at least one enabled filter
/// accepts it; a filter accepts when all of its conditions hold. Filters are visited in name
/// order. Changed by the GUI thread without a lock; the display-filter pipeline tests frames
/// against a copy that its filter node takes when it is initialised.
/// GetId gives the class id JEX_FILTER and the set's instance number; QueryInterface knows no id.
class IJex_Filter : public IJexUnknown {
 public:
  /// Adds an empty, enabled filter of that name; -1 when one exists.
  virtual int CreateOneFilter(const char* name) = 0;
  /// Sets the filter's enabled flag; 0, also when there is no such filter.
  virtual int EnableFilter(const char* name, bool enable) = 0;
  /// The filter's enabled flag; false when there is no such filter.
  virtual bool GetFilterEnableStatus(const char* name) = 0;
  /// Frees the filter and its conditions; -1 for a NULL or unknown name.
  virtual int DelOneFilter(const char* name) = 0;
  /// A new condition appended to the filter, owned by it; NULL for an unknown filter.
  virtual CMidFltElement* CreateOneFilterElement(const char* filterName) = 0;
  /// Frees a condition of the filter; -1 when the filter does not hold it, 0 for an unknown filter.
  virtual int DelOneFilterElement(const char* filterName, CMidFltElement* element) = 0;
  /// Whether the frame of the pipeline message (a wrapper whose data is an _SPipeLineMsg carrying
  /// the decode result) passes the set.
  virtual bool ProcessFrame(CJEXMessage* msg) = 0;
  /// Appends every filter name; 0.
  virtual int GetFilterNameList(std::list<std::string>* out) = 0;
  /// out = the filter's own condition list, changed in place by the editor; -1 for an unknown name.
  virtual int GetFilterElemList(std::string& name, std::list<CMidFltElement*>*& out) = 0;
  /// Renames a filter; -1 for an unknown old name or a new name that another filter has.
  virtual int UpdateFilterName(std::string& oldName, std::string& newName) = 0;
  /// Appends one "jex_filter" element per filter to parent; 0.
  virtual int SaveFilterToXml(xercesc::DOMDocument* document, xercesc::DOMElement* parent) = 0;
  /// Adds a filter for every "jex_filter" element of the list; 0.
  virtual int LoadFilterFromXml(xercesc::DOMNodeList* nodes) = 0;
  /// Keeps the session for the filters created afterwards.
  virtual void SetSessionInterface(SessionInterface* session) = 0;

 protected:
  ~IJex_Filter() = default;
};
