#pragma once

#include <xercesc/util/XercesDefs.hpp>

class IJex_Filter;

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMNodeList;
XERCES_CPP_NAMESPACE_END

// The filters of a set as the "jex_filter" elements of the session document.
namespace sieve_detail {

/// Appends one "jex_filter" element per filter of set, in name order, to parent. 0; -1 when
/// document or parent is NULL or a text could not be written (it is not UTF-8; a message names
/// the filter), the rest being written.
int SaveFilters(IJex_Filter& set, xercesc::DOMDocument* document, xercesc::DOMElement* parent);

/// Adds a filter to set for every "jex_filter" element of nodes (other nodes are skipped), a name
/// that the set has already getting "_0", "_1", ... appended until it is new. 0.
int LoadFilters(IJex_Filter& set, xercesc::DOMNodeList* nodes);

}  // namespace sieve_detail
