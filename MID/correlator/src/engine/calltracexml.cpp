/*
 * Turns a call-trace rule file into the states and direction definitions of an engine. Load parses
 * the XML into plain records, checks IE names against the first protocol stack of the session and
 * makes sure that the state numbers leave no gap. Build then creates the engine's states from
 * those records, links them, adds their parameter sets, opens the store's instance and registers
 * the directions. Load has to succeed before Build, which relies on its records and count.
 * Problems go through Refuse, whose -1 either ends the work or is dropped where the message is
 * just a warning.
 */
#include "engine/calltracexml.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "Nucleus/session.h"
#include "correlator/corrparadef.h"
#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "dissector/dirmanager.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "dissector/stkmanager.h"
#include "dissector/xml.h"
#include "engine/callstat.h"
#include "engine/cce.h"
#include "platform/instancename.h"
#include "platform/notifier.h"
#include "platform/statedir.h"
#include "store/callio.h"

using dissector_xml::ToUtf8;

namespace {

/// The log of IE ids that the rules give wrongly, in the state folder.
constexpr char kCheckLog[] = "ct.txt";

std::string Name(const xercesc::DOMNode* node) { return ToUtf8(node->getNodeName()); }

/// The attribute's text; empty when absent.
std::string Attr(const xercesc::DOMElement* e, const char* name, bool* present = nullptr) {
  const xercesc::DOMAttr* attr = e->getAttributeNode(dissector_xml::FromUtf8(name).get());
  if (present) *present = attr != nullptr;
  return attr ? ToUtf8(attr->getValue()) : std::string();
}

// The fallback applies to a missing attribute only. One that is present without a leading number,
// such as "abc" or an empty text, gives 0.
int32_t NumberAttr(const xercesc::DOMElement* e, const char* name, int32_t absent) {
  bool present = false;
  const std::string text = Attr(e, name, &present);
  return present ? RuleNumber(text) : absent;
}

/// The child elements of e named name, in document order.
std::vector<const xercesc::DOMElement*> Children(const xercesc::DOMElement* e, const char* name) {
  // Looks at direct children only, so a condition nested deeper is not picked up for its
  // grandparent.
  std::vector<const xercesc::DOMElement*> out;
  for (const xercesc::DOMNode* n = e->getFirstChild(); n != nullptr; n = n->getNextSibling())
    if (n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE && Name(n) == name)
      out.push_back(static_cast<const xercesc::DOMElement*>(n));
  return out;
}

/// A parameter of the rules with its ids and catalogue node.
_SCorrParaDef Para(int32_t protocolId, int32_t ieId) {
  _SCorrParaDef p;
  // An id of -1, meaning none, becomes the largest uint32_t here.
  p.protocolId = uint32_t(protocolId);
  p.ieId = uint32_t(ieId);
  return p;
}

}  // namespace

// Skips leading white space, takes one optional sign and reads digits up to the first other
// character. "12ab" gives 12 with complete false; so does "12 " with its trailing blank. No digits
// at all gives 0, also incomplete.
int32_t RuleNumber(std::string_view text, bool* complete) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits = i;
  int64_t value = 0;
  // The value stops growing once it passes 2147483648, so it stays below about 2.2e10 and cannot
  // overflow int64_t. The remaining digits are still consumed, which keeps complete correct for
  // overlong numbers.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value <= int64_t(INT32_MAX) + 1) value = value * 10 + (text[i] - '0');
  if (complete) *complete = i > digits && i == text.size();
  // The sign is applied before the limits, so that "-2147483648" comes out exactly while
  // "2147483648" is cut to INT32_MAX.
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

CCallTraceXmlWrapper::CCallTraceXmlWrapper(CDirManager* dirs) : m_dirs(dirs) {}

CCallTraceXmlWrapper::~CCallTraceXmlWrapper() = default;

int CCallTraceXmlWrapper::CreateParser() {
  m_parser = dissector_xml::CreateLocatingDomParser(xercesc::XercesDOMParser::Val_Always, true, &m_handler);
  return 0;
}

int CCallTraceXmlWrapper::Refuse(int line, const std::string& text) {
  const std::string message = m_path + ":" + std::to_string(line) + ": " + text;
  notifier::Show(message.c_str(), "Call trace");
  return -1;
}

int CCallTraceXmlWrapper::Line(const xercesc::DOMElement* element) const {
  return dissector_xml::SourceOf(*m_parser, element).line;
}

// Takes the name of the session's first stack and asks the stack manager for the stack of that
// name. Other stacks of the session are not searched, so rules can refer only to protocols of the
// first one.
CStk* CCallTraceXmlWrapper::FirstStack() {
  std::vector<CStk*>* stacks = nullptr;
  if (m_session == nullptr || m_session->GetStkList(stacks) != 0 || stacks == nullptr || stacks->empty() ||
      stacks->front() == nullptr)
    return nullptr;
  return CStkManager::CreateInstance()->GetStkByName(stacks->front()->GetStkName(), false);
}

int CCallTraceXmlWrapper::Load(const char* fileName, SessionInterface* session) {
  m_session = session;
  const std::string file = fileName ? fileName : "";
  CDirManager* dirs = m_dirs ? m_dirs : CDirManager::CreateInstance();
  // Set ahead of the first check, because Refuse puts the path in front of its messages.
  m_path = std::string(dirs->GetConfDir()) + "CallTrace/" + file;
  // The instance name is a file name component: refused whole, never cut.
  if (!instancename::IsValid(file)) return Refuse(0, "the instance name cannot stand as a file name");
  // One parser serves repeated loads.
  if (!m_parser) CreateParser();
  try {
    m_parser->parse(m_path.c_str());
  } catch (const xercesc::SAXParseException& e) {
    return Refuse(int(e.getLineNumber()), "not well-formed XML: " + ToUtf8(e.getMessage()));
  } catch (const xercesc::XMLException& e) {
    return Refuse(0, "cannot be read: " + ToUtf8(e.getMessage()));
  } catch (const xercesc::DOMException&) {
    return Refuse(0, "cannot be read");
  } catch (...) {
    return Refuse(0, "cannot be read");
  }
  const xercesc::DOMDocument* doc = m_parser->getDocument();
  const xercesc::DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
  if (root == nullptr) return Refuse(0, "no document element");
  m_rootLine = Line(root);

  int32_t n = 0;
  for (const xercesc::DOMNode* c = root->getFirstChild(); c != nullptr; c = c->getNextSibling())
    if (Name(c).find("call_stat") != std::string::npos && n < INT32_MAX) ++n;
  if (n <= 0) return Refuse(m_rootLine, "no call_stat element");
  // The count fixes the range of stat_value to 0..count-1. It must be known before the states are
  // read, since ReadCallStat checks against it and stores each record at its own number, whatever
  // the document order.
  m_count = uint32_t(n);
  m_statDefs.clear();
  m_statDefs.resize(m_count);

  for (const xercesc::DOMElement* e : Children(root, "call_stat"))
    if (ReadCallStat(e) != 0) return -1;
  // Finds gaps that repeated numbers leave. Three states numbered 0, 1, 1 fill slots 0 and 1, the
  // later 1 replacing the earlier, and slot 2 is refused as missing.
  for (uint32_t i = 0; i < m_count; ++i)
    if (!m_statDefs[i]) return Refuse(m_rootLine, "no call_stat has stat_value " + std::to_string(i));
  // Unlike a bad state, a bad direction does not fail the load: the directions read before it stay
  // and the rest are skipped.
  for (const xercesc::DOMElement* e : Children(root, "msg_direction_def"))
    if (ReadDirection(e) != 0) break;
  return 0;
}

// Reads one state with its transitions and actions into a record. The record enters m_statDefs
// only at the end, so a refusal on the way leaves its slot as it was.
int CCallTraceXmlWrapper::ReadCallStat(const xercesc::DOMElement* e) {
  auto def = std::make_unique<_SCallStatDef>();
  def->line = Line(e);
  def->name = Attr(e, "name");
  def->statValue = NumberAttr(e, "stat_value", -1);
  def->keyProtocolName = Attr(e, "child_stat_key_protocol_name");
  def->keyProtocolId = NumberAttr(e, "child_stat_key_protocol_id", -1);
  def->keyIeName = Attr(e, "child_stat_key_ie_name");
  def->keyIeId = NumberAttr(e, "child_stat_key_ie_id", -1);
  // Passes the ids by reference: a wrong IE id is corrected in the record here, and Build later
  // works with the corrected one.
  if (CheckIeId(def->keyProtocolId, def->keyIeName, def->keyIeId) != 0)
    return Refuse(def->line, "the key IE \"" + def->keyIeName + "\" is not in the session's stack");

  for (const xercesc::DOMElement* c : Children(e, "call_child_stat")) {
    auto child = std::make_unique<_SCallChildStatDef>();
    child->line = Line(c);
    child->name = Attr(c, "name");
    // The target is only recorded here, 0 when the attribute is missing; BuildTransitions checks
    // its range.
    child->statValue = NumberAttr(c, "stat_value", 0);
    // With several conditions, the last one that has a values attribute counts.
    for (const xercesc::DOMElement* cond : Children(c, "condition")) {
      bool present = false;
      std::string values = Attr(cond, "values", &present);
      if (present) child->values = std::move(values);
    }
    def->children.push_back(std::move(child));
  }
  for (const xercesc::DOMElement* a : Children(e, "action")) {
    auto action = std::make_unique<_SCallActionDef>();
    action->line = Line(a);
    action->action = CallActionOf(Attr(a, "name"));
    action->paraSetName = Attr(a, "para_set_name");
    for (const xercesc::DOMElement* c : Children(a, "condition")) {
      auto cond = std::make_unique<_SCallConditionDef>();
      cond->line = Line(c);
      cond->paraName = Attr(c, "para_name");
      cond->protocolName = Attr(c, "protocol_name");
      cond->protocolId = NumberAttr(c, "protocol_id", -1);
      cond->ieName = Attr(c, "ie_name");
      cond->ieId = NumberAttr(c, "ie_id", -1);
      bool present = false;
      const std::string visible = Attr(c, "gui_visible", &present);
      // A parameter is visible unless the attribute says otherwise. Once present, any text but
      // exactly "true" hides it, "TRUE" and "1" included.
      cond->guiVisible = !present || visible == "true";
      if (CheckIeId(cond->protocolId, cond->ieName, cond->ieId) != 0)
        return Refuse(cond->line, "the IE \"" + cond->ieName + "\" is not in the session's stack");
      action->conditions.push_back(std::move(cond));
    }
    def->actions.push_back(std::move(action));
  }
  if (def->statValue >= 0 && uint32_t(def->statValue) < m_count) {
    m_statDefs[uint32_t(def->statValue)] = std::move(def);
  } else {
    return Refuse(def->line, "stat_value " + std::to_string(def->statValue) + " is outside 0.." +
                                 std::to_string(m_count - 1));
  }
  return 0;
}

int CCallTraceXmlWrapper::ReadDirection(const xercesc::DOMElement* e) {
  auto def = std::make_unique<_SMsgDirectionDef>();
  def->line = Line(e);
  def->srcProtocolName = Attr(e, "src_protocol_name");
  def->srcProtocolId = NumberAttr(e, "src_protocol_id", -1);
  def->srcIeName = Attr(e, "src_ie_name");
  def->srcIeId = NumberAttr(e, "src_ie_id", -1);
  def->destProtocolName = Attr(e, "dest_protocol_name");
  def->destProtocolId = NumberAttr(e, "dest_protocol_id", -1);
  def->destIeName = Attr(e, "dest_ie_name");
  def->destIeId = NumberAttr(e, "dest_ie_id", -1);
  // Both ends must pass. The source is checked first, and when it fails the destination is neither
  // checked nor corrected.
  if (CheckIeId(def->srcProtocolId, def->srcIeName, def->srcIeId) != 0 ||
      CheckIeId(def->destProtocolId, def->destIeName, def->destIeId) != 0) {
    Refuse(def->line, "a direction IE is not in the session's stack; this and later directions are ignored");
    return -1;
  }
  m_directions.push_back(std::move(def));
  return 0;
}

// The name decides, not the number. If the rules say id 7 and the catalogue gives 9 for that name,
// the difference is logged, ieId becomes 9 and the result is still 0. It is -1 only when the first
// stack lacks the protocol or the protocol has no CTI file.
int CCallTraceXmlWrapper::CheckIeId(int32_t& protocolId, const std::string& ieName, int32_t& ieId) {
  if (protocolId == -1) {
    // Without a protocol there is no catalogue to ask. The packet time gets its fixed id by name;
    // other ids pass unchanged.
    if (ieName == kPacketTimeStamp) ieId = int32_t(CORR_IE_PACKET_TIME);
    return 0;
  }
  CStk* stack = FirstStack();
  CProtocol* protocol = stack ? stack->GetProtocolById(uint32_t(protocolId)) : nullptr;
  CCtiFile* cti = protocol ? protocol->GetCtiFile() : nullptr;
  if (cti == nullptr) return -1;
  const int32_t actual = int32_t(cti->GetIeIdByIdentifier(ieName.empty() ? "" : ieName.c_str()));
  if (actual != ieId) {
    char line[1024 + 512];
    // snprintf cuts a line that does not fit the buffer and still ends it with a null character.
    std::snprintf(line, sizeof line,
                  "protocol name: %s,configured ie name: %s,configured ie id: %d,actual ie id:  %d\n",
                  protocol->GetProtocolName(), ieName.c_str(), ieId, actual);
    statedir::AppendToFile(kCheckLog, line);
    ieId = actual;
  }
  return 0;
}

_CtiNodeInfo* CCallTraceXmlWrapper::FindCtiNode(uint32_t protocolId, uint32_t ieId) {
  CStk* stack = FirstStack();
  CProtocol* protocol = stack ? stack->GetProtocolById(protocolId) : nullptr;
  CCtiFile* cti = protocol ? protocol->GetCtiFile() : nullptr;
  return cti ? cti->FindNodeByID(ieId) : nullptr;
}

int CCallTraceXmlWrapper::Build(CCCE* engine, SessionInterface* session) {
  m_engine = engine;
  m_session = session;
  // All states exist before the first is linked, because a transition may lead to a state with a
  // higher number or back to its own.
  m_states.assign(m_count, nullptr);
  for (uint32_t i = 0; i < m_count; ++i) m_states[i] = engine->CreateCallStat();
  // The engine takes the states at once, so that they are freed whatever fails below.
  engine->SetCallStats(m_states.data(), m_count);
  for (uint32_t i = 0; i < m_count; ++i)
    if (BuildTransitions(i) != 0 || BuildParaSets(i) != 0) return -1;
  CCallIO* store = engine->GetCallIO();
  // Opened after the loop above, since BuildParaSets is what declares the columns, through
  // AddParaSet.
  if (store == nullptr || store->OpenInstance(engine->GetName()) != 0)
    return Refuse(m_rootLine, "the rules give the call table no column");
  for (const auto& d : m_directions) {
    _SCorrParaDef source = Para(d->srcProtocolId, d->srcIeId);
    _SCorrParaDef destination = Para(d->destProtocolId, d->destIeId);
    source.node = FindCtiNode(source.protocolId, source.ieId);
    destination.node = FindCtiNode(destination.protocolId, destination.ieId);
    // Both ends need a node, so a direction whose ids are left at -1 depends on the lookup finding
    // one and otherwise fails the build.
    if (source.node == nullptr || destination.node == nullptr)
      return Refuse(d->line, "a direction IE has no catalogue node");
    engine->AddMsgDirectionDef(&source, &destination);
  }
  return 0;
}

int CCallTraceXmlWrapper::BuildTransitions(uint32_t index) {
  const _SCallStatDef& def = *m_statDefs[index];
  // With neither id set the state has no key to branch on, and it gets no key and no children.
  if (def.keyProtocolId == -1 && def.keyIeId == -1) return 0;
  _SCorrParaDef key = Para(def.keyProtocolId, def.keyIeId);
  // The node is looked up when both ids are given. A key without a protocol, such as the packet
  // time, goes on without one.
  if (def.keyProtocolId != -1 && def.keyIeId != -1) {
    key.node = FindCtiNode(key.protocolId, key.ieId);
    if (key.node == nullptr)
      return Refuse(def.line, "the key IE \"" + def.keyIeName + "\" has no catalogue node");
  }
  m_states[index]->SetKeyIe(&key);
  // A key IE of these node types holds no number to compare a transition value with.
  const bool numberKey = def.keyIeId == -1 || (key.node && key.node->nodeType > 3 && key.node->nodeType != 6);
  for (const auto& child : def.children) {
    if (child->statValue < 0 || uint32_t(child->statValue) >= m_count)
      return Refuse(child->line, "the transition leads to state " + std::to_string(child->statValue) +
                                     ", outside 0.." + std::to_string(m_count - 1));
    ICallStat* target = m_states[uint32_t(child->statValue)];
    // "*" matches whatever no other transition does. It needs no number, so it is handled before
    // the check on the key; a later "*" replaces an earlier one.
    if (child->values == "*") {
      m_states[index]->SetDefaultChild(target);
      continue;
    }
    if (!numberKey) return Refuse(child->line, "the key IE holds no number: only \"*\" can lead on from it");
    bool complete = false;
    _SIE_Value value{};
    value.kind = IE_KIND_NUMBER;
    // The number is kept as unsigned, so "-1" is matched as 4294967295.
    value.value = uint32_t(RuleNumber(child->values, &complete));
    // Only a warning: the transition is still added with the number that could be read, 0 for
    // "abc".
    if (!complete)
      Refuse(child->line, "the transition value \"" + child->values + "\" is not a number; it reads as " +
                              std::to_string(int32_t(value.value)));
    // Copying the key gives the value the same ids and node.
    _SCorrParaDef v = key;
    v.value = &value;
    // If two children carry the same value, the first keeps it, because AddTransition turns the
    // second down.
    m_states[index]->AddTransition(&v, target);
  }
  return 0;
}

int CCallTraceXmlWrapper::BuildParaSets(uint32_t index) {
  const _SCallStatDef& def = *m_statDefs[index];
  for (const auto& action : def.actions) {
    CCorrParaSet set(action->paraSetName);
    for (const auto& cond : action->conditions) {
      _SCorrParaDef para = Para(cond->protocolId, cond->ieId);
      para.name = cond->paraName;
      para.guiVisible = cond->guiVisible;
      // A parameter without a protocol has no catalogue entry, so a missing node is an error only
      // for the others.
      if (cond->protocolId != -1) {
        para.node = FindCtiNode(para.protocolId, para.ieId);
        if (para.node == nullptr)
          return Refuse(cond->line, "the IE \"" + cond->ieName + "\" has no catalogue node");
      }
      // Warns without failing. The parameter still joins the set, and AddParaSet passes over it
      // when it declares columns.
      if (action->action == action_report_para && CCallStat::GetColumnType(para) <= 0)
        Refuse(cond->line, "the reported IE \"" + cond->ieName + "\" gives no column type; it is not stored");
      set.Insert(para);
    }
    // The state keeps its own copy, so the local set may go. An equal set already held under this
    // action is not added twice.
    m_states[index]->AddParaSet(&set, action->action);
  }
  return 0;
}
