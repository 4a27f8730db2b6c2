#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/export.h"

class CDecRes;
class CDecViewBuilder;
class CJEXMessage;
class COneFilter;
class SessionInterface;
struct _CtiNodeInfo;
struct _SFrame;
struct _SIE_Value;

/// The condition types: only FLT_TYPE_IE conditions take part in the test; others are kept and
/// saved but ignored.
constexpr int32_t FLT_TYPE_IE = 1;

/// The comparisons of a condition (flt_alg), the editor's labels in brackets. Any other value never
/// holds.
enum : int32_t {
  FLT_ALG_EQ = 0,       ///< (=)  the IE value equals a listed value
  FLT_ALG_GT = 1,       ///< (>)
  FLT_ALG_GE = 2,       ///< (>=)
  FLT_ALG_LT = 3,       ///< (<)
  FLT_ALG_LE = 4,       ///< (<=)
  FLT_ALG_NE = 5,       ///< (!=) the IE value differs from a listed value
  FLT_ALG_RANGE = 6,    ///< (from..to) a number with value_from <= v <= value_to, signed; no list
  FLT_ALG_PRESENT = 7,  ///< (is present) the IE has a value; no list
};

/// An owned run of bytes. Octet values order by length first (the shorter is the smaller), then by
/// their bytes, compared unsigned.
class TALVEX_EXPORT COctetValue {
 public:
  COctetValue() = default;
  /// A copy of length bytes at bytes; a length of 0 or less keeps no bytes.
  COctetValue(const unsigned char* bytes, int length);

  /// The bytes; NULL when there are none.
  const unsigned char* Data() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  int Length() const { return int(m_bytes.size()); }

  /// <0, 0 or >0 as a orders before, with or after b (length first, then bytes).
  static int Compare(const unsigned char* a, size_t aLength, const unsigned char* b, size_t bLength);
  bool operator==(const COctetValue&) const = default;

 private:
  std::vector<unsigned char> m_bytes;
};

/// One condition on an IE value of the decoded frame. Made only by COneFilter::CreateOneFilterElement
/// and freed by its filter; the filter editor fills the fields in place. A new condition has every
/// number 0, empty texts and lists, no catalogue node and enabled 1.
class TALVEX_EXPORT CMidFltElement {
 public:
  int32_t flt_type = 0;     ///< FLT_TYPE_IE takes part in the test
  int32_t stk_id = 0;       ///< the stack of the IE: the condition holds only for frames of this stack index
  int32_t protocol_id = 0;  ///< the protocol id of the IE in that stack
  int32_t ie_id = 0;        ///< the IE id in that protocol's catalogue
  int32_t flt_alg = 0;      ///< FLT_ALG_*
  std::string stk_name;     ///< names as the editor shows them; protocol_name also names the
  std::string protocol_name;  ///< catalogue that text comparisons look the IE up in
  std::string ie_name;
  int32_t flt_msg_data_match_type = 0;  ///< the editor's value kind (saved, not used by the test)
  /// The IE's catalogue node, looked up on first use and kept (not owned; the catalogue lives for
  /// the process); NULL until then.
  const _CtiNodeInfo* cti_node = nullptr;
  int32_t value_from = 0;  ///< the bounds of FLT_ALG_RANGE
  int32_t value_to = 0;
  std::list<int32_t> value_long;
  std::list<std::string> value_string;
  std::list<COctetValue> value_oct;
  uint8_t enabled = 1;  ///< kept for the editor; not consulted by the test

  /// Copies every field of another condition (the catalogue node included).
  CMidFltElement& operator=(const CMidFltElement&) = default;

 private:
  friend class COneFilter;
  CMidFltElement() = default;
  CMidFltElement(const CMidFltElement&) = default;
  ~CMidFltElement() = default;
};

/// One named display filter: a list of conditions that must all hold. Owns its conditions.
/// Changed by the filter editor; a pipeline reads it without a lock, so it must not be changed
/// while a run reads it.
class TALVEX_EXPORT COneFilter {
 public:
  /// An enabled filter without conditions.
  explicit COneFilter(std::string name);
  ~COneFilter();
  COneFilter(const COneFilter&) = delete;
  COneFilter& operator=(const COneFilter&) = delete;

  const std::string& GetName() const { return m_name; }
  /// Keeps the session's view builder (NULL for a NULL session).
  void SetSessionInterface(SessionInterface* session);
  /// Renames the filter (its set re-keys it).
  void UpdateFilterName(std::string& name);
  bool GetEnableStatus() const { return m_enabled != 0; }
  void Enable(bool enable) { m_enabled = enable ? 1 : 0; }
  /// out = the filter's own condition list, in creation order, changed in place by the editor.
  void GetFilterElemList(std::list<CMidFltElement*>*& out) { out = &m_elements; }
  /// A new condition appended to the list.
  CMidFltElement* CreateOneFilterElement();
  /// Frees a condition of the list; -1 when the list does not hold it.
  int DelOneFilterElement(CMidFltElement* element);

  /// Whether the filter accepts the frame of the pipeline message: a disabled filter accepts; an
  /// enabled one accepts when every condition of type FLT_TYPE_IE holds (so also when there is
  /// none).
  bool ProcessFrame(CJEXMessage* msg);

 private:
  /// Whether one condition holds for the frame and its decode result (either may be NULL: then
  /// it does not).
  bool ProcessFltMsg(const _SFrame* frame, CDecRes* res, CMidFltElement& element);
  /// The comparisons 0 to 5 of the first value of the condition's IE with its listed values.
  bool CalculateFilter(const _SFrame& frame, CDecRes& res, const _SIE_Value& value, CMidFltElement& element);

  std::string m_name;
  std::list<CMidFltElement*> m_elements;  // owned, in creation order
  uint8_t m_enabled = 1;
  CDecViewBuilder* m_pViewBuilder = nullptr;  // the session's; its formatter keeps no state
};
