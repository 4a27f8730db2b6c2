/*
 * Tests one decoded frame against a named list of conditions that all have to hold. ProcessFrame
 * takes the frame and the decode result out of the message and hands each IE condition to
 * ProcessFltMsg, which fetches the value and settles range and presence itself. The other
 * comparisons go on to CalculateFilter, where one listed value that satisfies the comparison is
 * enough. The filter owns its conditions, and a run may write the looked-up catalogue node into
 * them, so one filter must not be run on two threads at once.
 */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"
#include "Nucleus/session.h"
#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "dissector/protocolmanager.h"
#include "filters/value_bytes.h"
#include "presenter/decviewbuilder.h"
#include "sieve/filter.h"

namespace {

// Catalogue node types whose values compare with a listed string as raw bytes; every other type is
// compared as the text the view builder shows.
constexpr uint8_t kTextNode = 6;
constexpr uint8_t kCharactersNode = 16;

// Formatted texts of values up to this many bytes are made without touching the heap.
constexpr size_t kStackTextBytes = 2048;
// The room a formatted text gets beyond the value's byte count.
constexpr size_t kTextRoom = 1024;

int Sign(int v) { return (v > 0) - (v < 0); }

const unsigned char* BytesOf(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

COctetValue::COctetValue(const unsigned char* bytes, int length) {
  if (bytes != nullptr && length > 0) m_bytes.assign(bytes, bytes + length);
}

// Length decides before content, so the single byte FF is less than 00 00. Equal lengths are
// ordered by memcmp as unsigned bytes, and two empty values are equal without calling it, since
// their pointers may be null.
int COctetValue::Compare(const unsigned char* a, size_t aLength, const unsigned char* b, size_t bLength) {
  if (aLength != bLength) return aLength < bLength ? -1 : 1;
  return aLength == 0 ? 0 : Sign(std::memcmp(a, b, aLength));
}

COneFilter::COneFilter(std::string name) : m_name(std::move(name)) {}

COneFilter::~COneFilter() {
  for (CMidFltElement* e : m_elements) delete e;
}

void COneFilter::SetSessionInterface(SessionInterface* session) {
  m_pViewBuilder = session != nullptr ? session->GetDecViewBuilder() : nullptr;
}

// Changes only this object's name; the set's map key is its own copy and has to be changed along
// with it.
void COneFilter::UpdateFilterName(std::string& name) { m_name = name; }

CMidFltElement* COneFilter::CreateOneFilterElement() {
  m_elements.push_back(new CMidFltElement);
  return m_elements.back();
}

// The element is looked up by address, so a pointer from another filter gives -1 and is not
// deleted.
int COneFilter::DelOneFilterElement(CMidFltElement* element) {
  auto it = std::find(m_elements.begin(), m_elements.end(), element);
  if (it == m_elements.end()) return -1;
  delete *it;
  m_elements.erase(it);
  return 0;
}

bool COneFilter::ProcessFrame(CJEXMessage* msg) {
  if (!m_enabled) return true;
  auto* pipeMsg = msg != nullptr ? reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr()) : nullptr;
  const _SFrame* frame = PipeLineMsgFrame(pipeMsg);
  CDecRes* res = pipeMsg != nullptr ? pipeMsg->decodeRes : nullptr;
  // Conditions of other types are skipped, so an enabled filter without an IE condition passes
  // every message.
  for (CMidFltElement* e : m_elements)
    if (e->flt_type == FLT_TYPE_IE && !ProcessFltMsg(frame, res, *e)) return false;
  return true;
}

bool COneFilter::ProcessFltMsg(const _SFrame* frame, CDecRes* res, CMidFltElement& e) {
  // Protocol and IE ids are positions in one stack, so a condition speaks only of frames decoded
  // with its own stack; without a frame or a decode result there is nothing to hold.
  if (frame == nullptr || res == nullptr || frame->stackIndex != e.stk_id) return false;
  // A negative id would turn into a huge unsigned one in the casts below.
  if (e.protocol_id < 0 || e.ie_id < 0) return false;
  _SIE_Value* value = nullptr;
  // A missing value fails the condition whatever its comparison, != included.
  if (res->GetIeValue(static_cast<unsigned long>(e.protocol_id), static_cast<unsigned long>(e.ie_id),
                      value) != 0 ||
      value == nullptr)
    return false;
  switch (e.flt_alg) {
    case FLT_ALG_RANGE: {
      if (value->kind != IE_KIND_NUMBER) return false;
      const int32_t v = int32_t(value->value);
      return e.value_from <= v && v <= e.value_to;
    }
    case FLT_ALG_PRESENT:
      return true;
    default:
      return CalculateFilter(*frame, *res, *value, e);
  }
}

bool COneFilter::CalculateFilter(const _SFrame& frame, CDecRes& res, const _SIE_Value& value,
                                 CMidFltElement& e) {
  if (e.flt_alg < FLT_ALG_EQ || e.flt_alg > FLT_ALG_NE) return false;

  if (value.kind == IE_KIND_NUMBER && !e.value_long.empty()) {
    const int32_t v = int32_t(value.value);
    // One match suffices, so != against 7 and 8 holds for 7 through the 8; comparing instead of
    // subtracting keeps extreme values from overflowing.
    for (int32_t x : e.value_long)
      if (sieve_detail::OrderHolds(e.flt_alg, (v > x) - (v < x))) return true;
    return false;
  }

  if (!e.value_oct.empty()) {
    // bytes may point into scratch, so scratch has to live as long as the loop below.
    sieve_detail::OctetScratch scratch;
    std::span<const uint8_t> bytes;
    if (!sieve_detail::ValueOctets(frame, value, scratch, bytes)) return false;
    for (const COctetValue& x : e.value_oct) {
      const int order = COctetValue::Compare(bytes.data(), bytes.size(), x.Data(), size_t(x.Length()));
      if (sieve_detail::OrderHolds(e.flt_alg, order)) return true;
    }
    return false;
  }

  if (e.value_string.empty()) return false;
  if (e.cti_node == nullptr) {
    CCtiFile* catalogue = CProtocolManager::CreateInstance()->GetCtiFile(e.protocol_name);
    if (catalogue == nullptr) return false;
    // The node is kept in the condition and later frames skip the lookup; a failed one leaves it
    // null and is tried again.
    e.cti_node = catalogue->FindNodeByID(uint32_t(e.ie_id));
    if (e.cti_node == nullptr) return false;
  }
  std::span<const uint8_t> bytes;
  if (!sieve_detail::ValueBytes(frame, value, bytes)) return false;

  if (e.cti_node->nodeType == kTextNode || e.cti_node->nodeType == kCharactersNode) {
    for (const std::string& x : e.value_string)
      if (sieve_detail::OrderHolds(e.flt_alg,
                                   COctetValue::Compare(bytes.data(), bytes.size(), BytesOf(x), x.size())))
        return true;
    return false;
  }

  // The formatter writes only into the buffer it is given, so the pipeline thread may call it.
  const size_t size = bytes.size() + kTextRoom;
  char small[kStackTextBytes];
  std::vector<char> large;
  char* text = small;
  // With 1024 bytes of extra room, values of up to 1024 bytes fit the stack buffer.
  if (size > sizeof small) {
    large.resize(size);
    text = large.data();
  }
  // strcmp then has a terminated text even if the formatter writes nothing.
  text[0] = '\0';
  CDecViewBuilder::FormatMtMoColumnIeValue(e.cti_node, &value, text, int(size), frame.Data(),
                                           unsigned(e.protocol_id), &res, frame.dataLength);
  for (const std::string& x : e.value_string)
    if (sieve_detail::OrderHolds(e.flt_alg, Sign(std::strcmp(text, x.c_str())))) return true;
  return false;
}
