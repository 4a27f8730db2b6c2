/*
 * Turns a stack description into an array of linked CProtocol objects. LoadStk tries several
 * paths; for each, LoadStkInternal parses the file into records, fills one protocol per record at
 * the same index, then links them through selectors and compiles the selection. Everything is
 * built in a local Content and moved into m_current near the end, so a failed load leaves no
 * half-built stack behind. Reassembly modules are bound last, once m_current is in place.
 */
#include "dissector/stk.h"

#include <cstring>
#include <new>

#include "dissector/ctifile.h"
#include "dissector/dirmanager.h"
#include "dissector/protocolmanager.h"
#include "dissector/stkxml.h"

namespace {

// Arena of the parse wrapper: record capacity and extra bytes, as the stack builder sizes it.
constexpr unsigned long kRecordCapacity = 1024;
constexpr unsigned long kExtraBytes = 0x4000;

constexpr uint32_t kUnknownIe = 0xFFFFFFFF;

}  // namespace

void CStk::WrapperRelease::operator()(CStkXmlWrapper* wrapper) const { wrapper->DeleteInstance(); }

CStk* CStk::CreateInstance() {
  return CreateInstance(CDirManager::CreateInstance(), CProtocolManager::CreateInstance());
}

CStk* CStk::CreateInstance(CDirManager* dirs, CProtocolManager* protocols) {
  return new (std::nothrow) CStk(dirs, protocols);
}

CStk::CStk(CDirManager* dirs, CProtocolManager* protocols)
    : m_pDirManager(dirs), m_pProtocolManager(protocols) {}

CStk::~CStk() = default;

void CStk::DeleteInstance() { delete this; }

CProtocol* CStk::GetProtocolByName(const char* name) const {
  if (!name) return nullptr;
  auto it = m_current.byName.find(name);
  return it == m_current.byName.end() ? nullptr : it->second;
}

int CStk::GetLeafProtocol(int& count, CProtocol**& list) {
  // Computed at load time, so that readers on several threads never build it at once.
  count = static_cast<int>(m_current.leaves.size());
  list = m_current.leaves.empty() ? nullptr : m_current.leaves.data();
  return 0;
}

int CStk::LoadStk(const char* name) {
  if (!name) return 0;
  const std::string forms[] = {
      std::string(m_pDirManager->GetStkDir()) + name,
      name,
      std::string(m_pDirManager->GetTmpStkDir()) + name,
  };
  // The first form that loads wins, so a file in the stack folder hides one of the same name in
  // the temporary folder.
  for (const std::string& form : forms) {
    if (LoadStkInternal(form) == 0) {
      m_name = name;
      return 0;
    }
  }
  ClearAll();
  return -1;
}

void CStk::ClearAll() {
  // Replaced content is moved aside rather than freed, so that protocol pointers handed out
  // earlier do not dangle after a reload.
  if (m_current.wrapper || m_current.protocols) m_retired.push_back(std::move(m_current));
  // The move leaves plain members such as count and root with their old values; a fresh Content
  // clears those too.
  m_current = Content{};
}

int CStk::LoadStkInternal(const std::string& path) {
  ClearAll();
  Content content;
  content.wrapper.reset(CStkXmlWrapper::CreateInstance(kRecordCapacity, kExtraBytes));
  if (!content.wrapper) return -1;
  _SXmlProtocolNode* rootRecord = nullptr;
  unsigned long count = 0;
  _SXmlProtocolNode* records = nullptr;
  if (content.wrapper->ParseFile(path.c_str(), rootRecord, count, records) != 0) return -1;
  if (count == 0 || count > UINT32_MAX) return -1;

  content.protocols = CProtocol::CreateArray(static_cast<uint32_t>(count));
  if (!content.protocols) return -1;
  CProtocol* protocols = content.protocols.get();

  for (uint32_t i = 0; i < count; ++i) {
    _SXmlProtocolNode& record = records[i];
    CProtocol& protocol = protocols[i];
    protocol.m_nProtocolId = i;
    protocol.m_eType = record.type;
    protocol.m_pProtocolManager = m_pProtocolManager;
    // A longer name would be cut and then name some other protocol.
    size_t length = std::strlen(record.name);
    if (length >= sizeof protocol.m_szName) return -1;
    std::memcpy(protocol.m_szName, record.name, length + 1);
    // On a duplicate name emplace keeps the first entry, so GetProtocolByName finds the protocol
    // with the lowest id.
    content.byName.emplace(protocol.m_szName, &protocol);
    // One such protocol whose files cannot be loaded fails the whole stack. The catalogue must
    // also be there before the next loop, which looks up element ids in it.
    if (record.type == PROTOCOL_TYPE_DIN && (protocol.LoadCti() != 0 || protocol.LoadDin() != 0)) return -1;
    record.pid = i;
  }

  for (uint32_t i = 0; i < count; ++i) {
    _SXmlProtocolNode& record = records[i];
    CProtocol& protocol = protocols[i];
    protocol.m_selectors.resize(record.nextProtocolNum);
    for (uint32_t j = 0; j < record.nextProtocolNum; ++j) {
      const _SXmlNextProtocolNode& next = record.nextProtocols[j];
      CProtocolSelector& selector = protocol.m_selectors[j];
      // Records and protocols share their indexes, so a target at &records[3] maps to
      // protocols[3]. This holds only while targets point into the records array.
      CProtocol* target = &protocols[next.target - records];
      selector.m_target = target;
      if (next.isDefault) protocol.m_pDefaultNextProtocol = target;
      // If several protocols lead to the same target, the last one linked stays its parent.
      target->m_pParentProtocol = &protocol;
      selector.m_conditions.resize(next.conditionNum);
      for (uint32_t k = 0; k < next.conditionNum; ++k) {
        const _SCondition& condition = next.conditions[k];
        // The name is looked up in the catalogue of the protocol holding the selector, not in the
        // target's.
        uint32_t ieId =
            protocol.m_pCtiFile ? protocol.m_pCtiFile->GetIeIdByIdentifier(condition.ieName) : kUnknownIe;
        selector.m_conditions[k].Set(condition.ieName, ieId, condition.values, condition.alg);
      }
    }
  }

  for (uint32_t i = 0; i < count; ++i) protocols[i].CompileSelection();

  content.count = static_cast<uint32_t>(count);
  content.rootRecord = rootRecord;
  content.records = records;
  content.root = &protocols[rootRecord - records];
  for (uint32_t i = 0; i < count; ++i)
    if (protocols[i].m_selectors.empty()) content.leaves.push_back(&protocols[i]);
  // Moving hands over the arrays without relocating their elements, so root, leaves, byName and
  // the selector targets remain valid.
  m_current = std::move(content);

  // A module that cannot be bound leaves its protocol to be decoded by selection alone.
  for (uint32_t i = 0; i < count; ++i)
    if (protocols[i].m_eType == PROTOCOL_TYPE_REASM) protocols[i].LoadReasm(this);
  return 0;
}
