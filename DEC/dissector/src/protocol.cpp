/*
 * Prepares what the decode loop needs from each protocol: condition text becomes numbers to
 * compare, and the protocol's files or reassembly module are bound to it. The Load methods fetch
 * by m_szName through m_pProtocolManager, so both must be set first, and a failed load returns -1
 * with the earlier binding still in place. LoadDin supplies the program that is run, and the IE
 * count and constants are read from the same din data. The protocol deletes its checked program,
 * but not the cti and din objects it points to.
 */
#include "dissector/protocol.h"

#include <new>
#include <string_view>

#include "decimal_text.h"
#include "dissector/cpu.h"
#include "dissector/ctifile.h"
#include "dissector/dinfile.h"
#include "dissector/protocolmanager.h"
#include "dissector/reassemble.h"
#include "platform/dynlib.h"

using dissector_detail::LeadingDecimal;

void CCondition::Set(const char* ieName, uint32_t ieId, const char* valuesText, _EConditionType type) {
  m_ieName = ieName ? ieName : "";
  m_ieId = ieId;
  m_valuesText = valuesText ? valuesText : "";
  m_type = type;
  // Parsing depends on m_type, so the type has to be stored before this call.
  ParseValues();
}

void CCondition::ParseValues() {
  m_singleValue = 0;
  m_valueList.clear();
  m_rangeLow = 0;
  m_rangeHigh = 0;
  std::string text;
  text.reserve(m_valuesText.size());
  for (char c : m_valuesText)
    if (c != ' ') text += c;

  // With CONDITION_EQ, "3, 7,,12" gives the list 3, 7, 12, the empty piece being skipped. Other
  // types keep one value, the last one listed.
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (piece.empty()) continue;
    size_t dash = piece.find('-');
    // A dash makes the piece a range whatever the type, and ends the parse: "20-30,40" gives 20 to
    // 30 and never reaches 40.
    if (dash != std::string_view::npos) {
      m_rangeLow = static_cast<uint32_t>(LeadingDecimal(piece.substr(0, dash)));
      m_rangeHigh = static_cast<uint32_t>(LeadingDecimal(piece.substr(dash + 1)));
      return;
    }
    if (m_type == CONDITION_EQ)
      m_valueList.push_back(LeadingDecimal(piece));
    else
      m_singleValue = LeadingDecimal(piece);
  }
}

void ProtocolArrayRelease::operator()(CProtocol* protocols) const { delete[] protocols; }

// Null inside the returned holder when memory runs out. The elements are freed together by
// delete[], so DeleteInstance must not be called on one of them.
ProtocolArray CProtocol::CreateArray(uint32_t count) {
  return ProtocolArray(new (std::nothrow) CProtocol[count]);
}

CProtocol* CProtocol::CreateInstance(_eProtocolType type) {
  CProtocol* protocol = new (std::nothrow) CProtocol();
  if (protocol) protocol->m_eType = type;
  return protocol;
}

void CProtocol::DeleteInstance() { delete this; }

// A bound reassembly object is not released here: the pipeline it registered with may still call
// it, so it is kept for the life of the process (KeepBoundReassembleObject).
CProtocol::~CProtocol() {
  if (m_pProgram) m_pProgram->Delete();
}

int CProtocol::LoadCti() {
  if (m_eType == PROTOCOL_TYPE_REASM || !m_pProtocolManager) return -1;
  CCtiFile* cti = m_pProtocolManager->GetCtiFile(m_szName);
  if (!cti) return -1;
  m_pCtiFile = cti;
  return 0;
}

int CProtocol::LoadDin() {
  if (m_eType == PROTOCOL_TYPE_REASM || !m_pProtocolManager) return -1;
  CDinFile* din = m_pProtocolManager->GetDinFile(m_szName);
  if (!din) return -1;
  _DinInputInfo* program = din->GetDinInputInfo();
  if (!program || !program->header) return -1;
  // The old program is deleted only once its replacement exists, so a din file that fails here
  // leaves the protocol able to run as before.
  CDinProgram* checked = CDinProgram::Create(program);
  if (!checked) return -1;
  if (m_pProgram) m_pProgram->Delete();
  m_pProgram = checked;
  m_checkedFor = 0;  // the new program is checked against a result's layout again
  // A selection compiled for the old program's IE count is not taken for the new one's runs.
  if (m_laidOutPlan != kNoSelectors) m_laidOutPlan = kWalked;
  m_pDinFile = din;
  m_pDinInput = program;
  m_pInstructions = program->instructions;
  return 0;
}

int CProtocol::LoadReasm(CStk* stack) {
  if (!m_pProtocolManager) return -1;
  void* module = m_pProtocolManager->GetReassembleModule(m_szName);
  if (!module) return -1;
  auto factory = reinterpret_cast<ReassembleFactory>(dynlib::FindExport(module, kReassembleFactoryName));
  if (!factory) return -1;
  IDecReassemble* object = factory();
  if (!object) return -1;
  // Init receives the parent protocol, which therefore has to be set before the load. An object
  // that fails Init is released here, as nothing has kept it yet.
  if (object->Init(stack, m_pParentProtocol) != 0) {
    object->Release();
    return -1;
  }
  m_hReassembleModule = module;
  m_pReassemble = object;
  CProtocolManager::KeepBoundReassembleObject(object);
  return 0;
}

// Stays 0 until a din program is loaded; CompileSelection then skips every condition, since no IE
// id is below the count.
uint32_t CProtocol::GetTotalIENum() const {
  if (m_eType != PROTOCOL_TYPE_DIN || !m_pDinInput || !m_pDinInput->header) return 0;
  return m_pDinInput->header->ieIdCount;
}

_SVariant* CProtocol::GetConstIe(unsigned long& count) const {
  if (m_eType != PROTOCOL_TYPE_DIN || !m_pDinInput || !m_pDinInput->header) {
    count = 0;
    return nullptr;
  }
  count = m_pDinInput->header->constCount;
  return m_pDinInput->constants;
}

CProtocol* CProtocol::GetUpperProtocol(unsigned long& index) const {
  index = 0;
  return nullptr;
}
