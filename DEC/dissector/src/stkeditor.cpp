#include "dissector/stkeditor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <xercesc/dom/DOM.hpp>

#include "dissector/protocol.h"
#include "dissector/protocolmanager.h"
#include "dissector/stk.h"
#include "dissector/stkmanager.h"
#include "dissector/xml.h"

namespace {

// Texts of the model live in fields of 1024 characters with their terminator.
constexpr size_t kTextField = 1024;

// A NULL text is an empty one; false when the text does not fit a field (a cut name or value
// would mean something else once saved).
bool FitsField(const char* text) { return !text || std::strlen(text) < kTextField; }

void CopyText(char (&field)[kTextField], const char* text) {
  if (!text) text = "";
  size_t length = std::min(std::strlen(text), kTextField - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

// The views walk the model through lists of plain pointers, so the model owns its records through
// those pointers: they are made by make_unique and released into a list, and end here.
template <typename Record>
void Destroy(Record* record) {
  std::unique_ptr<Record> owner(record);
}

void FreeLink(StkHlpNextProtocol* link) {
  for (StkHlpCondition* condition : link->conditions) Destroy(condition);
  Destroy(link);
}

StkHlpProtocolNode* NewNode(const char* name, uint32_t id, _eProtocolType type, CCtiFile* catalogue,
                            StkHlpProtocolNode* parent) {
  auto node = std::make_unique<StkHlpProtocolNode>();
  CopyText(node->name, name);
  node->protocolId = id;
  node->pCtiFile = catalogue;
  node->parent = parent;
  node->viewObject = nullptr;
  node->type = type;
  node->expanded = 1;
  node->highlighted = 0;
  return node.release();
}

// A new link, appended to parent's links (which own it from then on).
StkHlpNextProtocol* AppendLink(StkHlpProtocolNode* parent, const char* name, uint32_t targetId,
                               StkHlpProtocolNode* target, bool isDefault) {
  auto link = std::make_unique<StkHlpNextProtocol>();
  CopyText(link->name, name);
  link->isDefault = isDefault ? 1 : 0;
  link->targetId = targetId;
  link->target = target;
  link->viewObject = nullptr;
  parent->nextProtocols.push_back(link.get());
  return link.release();
}

StkHlpCondition* AppendCondition(StkHlpNextProtocol* link) {
  auto condition = std::make_unique<StkHlpCondition>();
  condition->ieId = 0;
  condition->ieName[0] = '\0';
  condition->alg = CONDITION_NONE;
  condition->values[0] = '\0';
  link->conditions.push_back(condition.get());
  return condition.release();
}

void SetCondition(StkHlpCondition* condition, uint32_t ieId, const char* ieName, _EConditionType algorithm,
                  const char* values) {
  condition->ieId = ieId;
  CopyText(condition->ieName, ieName);
  condition->alg = algorithm;
  CopyText(condition->values, values);
}

std::string Decimal(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(value));
  return text;
}

}  // namespace

CStkEditorHelper* CStkEditorHelper::CreateInstance() {
  return CreateInstance(CProtocolManager::CreateInstance(), CStkManager::CreateInstance());
}

CStkEditorHelper* CStkEditorHelper::CreateInstance(CProtocolManager* protocols, CStkManager* stacks) {
  return new (std::nothrow) CStkEditorHelper(protocols, stacks);
}

CStkEditorHelper::CStkEditorHelper(CProtocolManager* protocols, CStkManager* stacks)
    : m_pProtocolManager(protocols), m_pStkManager(stacks) {}

CStkEditorHelper::~CStkEditorHelper() { Reset(); }

void CStkEditorHelper::DeleteInstance() { delete this; }

void CStkEditorHelper::FreeNode(StkHlpProtocolNode* node) {
  if (!node) return;
  // The model is a tree of at most kMaxRows rows, so the recursion is bounded.
  for (StkHlpNextProtocol* link : node->nextProtocols) {
    FreeNode(link->target);
    FreeLink(link);
  }
  Destroy(node);
}

void CStkEditorHelper::Reset() {
  FreeNode(m_pRoot);
  m_pRoot = nullptr;
  m_nodes.clear();
  m_pStk = nullptr;
  m_stkName.clear();
  m_nRowCount = 0;
  std::fill(std::begin(m_nodesPerRow), std::end(m_nodesPerRow), uint16_t{0});
  std::fill(std::begin(m_firstNodeOfRow), std::end(m_firstNodeOfRow), nullptr);
}

int CStkEditorHelper::LoadStk(const char* stackName) {
  Reset();
  CStk* stack = m_pStkManager->GetStkByName(stackName, false);
  if (!stack) return -1;
  m_pStk = stack;
  m_stkName = stack->GetStkName();

  // Every protocol must be reached from the root exactly once: ids are then 0 .. count - 1 with
  // one node each, which is what the edits and the save rely on.
  if (!ConvertProtocolNode(stack->GetSXmlProtocoRootNode(), nullptr, 0) ||
      m_nodes.size() != stack->GetTotalProtocolNum()) {
    Reset();
    return -1;
  }
  RecalculateNodesInfo(nullptr);
  return 0;
}

bool CStkEditorHelper::ConvertProtocolNode(const _SXmlProtocolNode* record, StkHlpProtocolNode* parent,
                                           int row) {
  if (!record || row >= kMaxRows) return false;
  if (!FitsField(record->name)) return false;
  // The stack gave every record its position as pid, which is the protocol id.
  CCtiFile* catalogue = nullptr;
  if (record->type == PROTOCOL_TYPE_DIN) {
    CProtocol* protocol = m_pStk->GetProtocolById(record->pid);
    if (!protocol) return false;
    catalogue = protocol->GetCtiFile();
  }
  StkHlpProtocolNode* node = NewNode(record->name, record->pid, record->type, catalogue, parent);
  if (parent) {
    // The caller appended the link to this record just before converting it.
    parent->nextProtocols.back()->target = node;
  } else {
    m_pRoot = node;
  }
  // Ids are the records' positions, so an id met again is a record reached a second time (two
  // ways in, or a cycle): the conversion stops there instead of walking it again.
  if (!m_nodes.emplace(record->pid, node).second) return false;

  for (uint32_t j = 0; j < record->nextProtocolNum; ++j) {
    const _SXmlNextProtocolNode& next = record->nextProtocols[j];
    if (!next.target || !FitsField(next.name)) return false;
    StkHlpNextProtocol* link = AppendLink(node, next.name, next.target->pid, nullptr, next.isDefault != 0);
    if (!ConvertProtocolNode(next.target, node, row + 1)) return false;
    for (uint32_t k = 0; k < next.conditionNum; ++k) {
      const _SCondition& c = next.conditions[k];
      if (!FitsField(c.ieName) || !FitsField(c.values)) return false;
      SetCondition(AppendCondition(link), c.ieId, c.ieName, c.alg, c.values);
    }
  }
  return true;
}

StkHlpProtocolNode* CStkEditorHelper::FindProtocolById(uint32_t protocolId) {
  auto it = m_nodes.find(protocolId);
  return it == m_nodes.end() ? nullptr : it->second;
}

bool CStkEditorHelper::Owns(const StkHlpProtocolNode* node) const {
  if (!node) return false;
  auto it = m_nodes.find(node->protocolId);
  return it != m_nodes.end() && it->second == node;
}

StkHlpNextProtocol* CStkEditorHelper::LinkTo(const StkHlpProtocolNode* node) {
  if (!node->parent) return nullptr;
  for (StkHlpNextProtocol* link : node->parent->nextProtocols)
    if (link->target == node) return link;
  return nullptr;
}

int CStkEditorHelper::RowOf(const StkHlpProtocolNode* node) {
  int row = 0;
  for (const StkHlpProtocolNode* p = node->parent; p && row <= kMaxRows; p = p->parent) ++row;
  return row;
}

int CStkEditorHelper::HeightOf(const StkHlpProtocolNode* node) {
  int height = 0;
  for (const StkHlpNextProtocol* link : node->nextProtocols)
    if (link->target) height = std::max(height, HeightOf(link->target) + 1);
  return height;
}

StkHlpCondition* CStkEditorHelper::AddCondition(StkHlpProtocolNode* parent, uint32_t protocolId,
                                                const char* protocolName, uint32_t ieId, const char* ieName,
                                                _EConditionType algorithm, const char* values,
                                                _eProtocolType type, bool isDefault,
                                                StkHlpCondition* condition) {
  if (!Owns(parent) || !protocolName || !FitsField(protocolName)) return nullptr;
  if (algorithm >= kConditionTypeCount || !FitsField(ieName) || !FitsField(values)) return nullptr;

  StkHlpNextProtocol* link = nullptr;
  if (!FindProtocolById(protocolId)) {
    // A new protocol takes the next free id: any other would leave a gap that a save cannot write.
    if (protocolId != GetNexProtocolId() || type >= kProtocolTypeCount || condition) return nullptr;
    if (RowOf(parent) + 1 >= kMaxRows) return nullptr;
    CCtiFile* catalogue = nullptr;
    if (type == PROTOCOL_TYPE_DIN) {
      catalogue = m_pProtocolManager->GetCtiFile(protocolName);
      if (!catalogue) return nullptr;
    } else if (!m_pProtocolManager->GetReassembleModule(protocolName)) {
      return nullptr;
    }
    // The node keeps the whole name: a shorter one than its link's would name no protocol once
    // saved.
    StkHlpProtocolNode* node = NewNode(protocolName, protocolId, type, catalogue, parent);
    if (isDefault)
      for (StkHlpNextProtocol* other : parent->nextProtocols) other->isDefault = 0;
    link = AppendLink(parent, protocolName, protocolId, node, isDefault);
    m_nodes.emplace(protocolId, node);
  } else {
    for (StkHlpNextProtocol* candidate : parent->nextProtocols)
      if (candidate->targetId == protocolId) {
        link = candidate;
        break;
      }
    if (!link) return nullptr;
    if (condition &&
        std::find(link->conditions.begin(), link->conditions.end(), condition) == link->conditions.end())
      return nullptr;
    if (std::strcmp(link->name, protocolName) != 0) ReplaceProtocol(link->targetId, protocolName);
  }

  if (!condition) condition = AppendCondition(link);
  SetCondition(condition, ieId, ieName, algorithm, values);
  return condition;
}

int CStkEditorHelper::DelCondition(StkHlpProtocolNode* node, StkHlpCondition* condition) {
  if (!Owns(node) || !condition) return -1;
  StkHlpNextProtocol* link = nullptr;
  for (StkHlpNextProtocol* candidate : node->nextProtocols)
    if (std::find(candidate->conditions.begin(), candidate->conditions.end(), condition) !=
        candidate->conditions.end()) {
      link = candidate;
      break;
    }
  if (!link) return -1;
  // A protocol that carries others cannot lose its last way in.
  if (link->target && !link->target->nextProtocols.empty()) return -1;

  link->conditions.remove(condition);
  Destroy(condition);
  if (!link->conditions.empty()) return 0;
  // The target has no links and this link leads to it, so its deletion cannot fail.
  return DelProtocol(nullptr, static_cast<int>(link->targetId));
}

int CStkEditorHelper::DelProtocol(const char* /*protocolName*/, int protocolId) {
  if (protocolId < 0) return -1;
  StkHlpProtocolNode* node = FindProtocolById(static_cast<uint32_t>(protocolId));
  if (!node || !node->nextProtocols.empty()) return -1;
  StkHlpNextProtocol* link = LinkTo(node);
  if (!link) return -1;

  // The node of the highest id takes the freed one, so that ids stay 0 .. n - 1.
  uint32_t freed = node->protocolId;
  uint32_t last = static_cast<uint32_t>(m_nodes.size() - 1);
  if (freed != last) {
    StkHlpProtocolNode* moved = m_nodes[last];
    if (StkHlpNextProtocol* way = LinkTo(moved)) way->targetId = freed;
    moved->protocolId = freed;
    m_nodes[freed] = moved;
  }
  m_nodes.erase(last);

  node->parent->nextProtocols.remove(link);
  FreeLink(link);
  FreeNode(node);
  return 0;
}

int CStkEditorHelper::ReplaceProtocol(uint32_t protocolId, const char* newName) {
  StkHlpProtocolNode* node = FindProtocolById(protocolId);
  if (!node || !node->nextProtocols.empty() || node->type != PROTOCOL_TYPE_DIN) return -1;
  if (!newName || !FitsField(newName)) return -1;
  CCtiFile* catalogue = m_pProtocolManager->GetCtiFile(newName);
  if (!catalogue) return -1;
  node->pCtiFile = catalogue;
  CopyText(node->name, newName);
  if (StkHlpNextProtocol* link = LinkTo(node)) CopyText(link->name, newName);
  return 0;
}

int CStkEditorHelper::ConnectProtocol(int fromId, int toId, int ieId, const char* ieName,
                                      _EConditionType algorithm, const char* values) {
  if (fromId < 0 || toId < 0) return -1;
  StkHlpProtocolNode* from = FindProtocolById(static_cast<uint32_t>(fromId));
  StkHlpProtocolNode* to = FindProtocolById(static_cast<uint32_t>(toId));
  if (!from || !to || to->parent == from) return -1;
  if (algorithm >= kConditionTypeCount || !FitsField(ieName) || !FitsField(values)) return -1;
  // Putting a protocol on top of one that it carries would close a cycle.
  for (const StkHlpProtocolNode* p = from; p; p = p->parent)
    if (p == to) return -1;
  if (RowOf(from) + 1 + HeightOf(to) >= kMaxRows) return -1;

  // to is not the root (the root is an ancestor of from), so it has a way in to give up.
  StkHlpNextProtocol* former = LinkTo(to);
  if (!former) return -1;
  to->parent->nextProtocols.remove(former);
  FreeLink(former);

  StkHlpNextProtocol* link = AppendLink(from, to->name, to->protocolId, to, false);
  to->parent = from;
  SetCondition(AppendCondition(link), static_cast<uint32_t>(ieId), ieName, algorithm, values);
  return 0;
}

void CStkEditorHelper::RecalculateNodesInfo(StkHlpProtocolNode* root) {
  m_nRowCount = 0;
  std::fill(std::begin(m_nodesPerRow), std::end(m_nodesPerRow), uint16_t{0});
  std::fill(std::begin(m_firstNodeOfRow), std::end(m_firstNodeOfRow), nullptr);
  if (!root) root = m_pRoot;
  if (!root) return;
  std::set<const StkHlpProtocolNode*> seen;
  RecalculateNodesInfo(root, 0, seen);
}

void CStkEditorHelper::RecalculateNodesInfo(StkHlpProtocolNode* node, int row,
                                            std::set<const StkHlpProtocolNode*>& seen) {
  // A node given from elsewhere is not bound by this model's invariants: the walk stays within
  // the tables and visits each node once.
  if (!node || row >= kMaxRows || !seen.insert(node).second) return;
  if (!m_firstNodeOfRow[row]) m_firstNodeOfRow[row] = node;
  if (m_nodesPerRow[row] < UINT16_MAX) ++m_nodesPerRow[row];
  m_nRowCount = std::max(m_nRowCount, row + 1);
  if (!node->expanded) return;
  for (StkHlpNextProtocol* link : node->nextProtocols) RecalculateNodesInfo(link->target, row + 1, seen);
}

bool CStkEditorHelper::GetRowColumnInfo(int* nodesPerRow, int& rows, int& largest) const {
  if (!nodesPerRow || rows < m_nRowCount) return false;
  rows = m_nRowCount;
  largest = 0;
  for (int row = 0; row < m_nRowCount; ++row) {
    nodesPerRow[row] = m_nodesPerRow[row];
    largest = std::max(largest, nodesPerRow[row]);
  }
  return true;
}

bool CStkEditorHelper::IsFirstNodeOfRow(const StkHlpProtocolNode* node, int row) const {
  return node && row >= 0 && row < kMaxRows && m_firstNodeOfRow[row] == node;
}

int CStkEditorHelper::Save(const char* path) {
  if (!path) {
    if (!m_pStk) return -1;
    path = m_stkName.c_str();
  }
  try {
    using dissector_xml::FromUtf8;
    dissector_xml::DocumentPtr doc = dissector_xml::CreateDocument("protocol_stack");
    if (!doc) return -1;
    xercesc::DOMElement* top = doc->getDocumentElement();
    auto element = [&doc](xercesc::DOMElement* parent, const char* name) {
      xercesc::DOMElement* child = doc->createElement(FromUtf8(name).get());
      parent->appendChild(child);
      return child;
    };
    auto set = [](xercesc::DOMElement* e, const char* name, const char* value) {
      e->setAttribute(FromUtf8(name).get(), FromUtf8(value).get());
    };
    // The ids have no gaps and are written in order, so each protocol's pid is its position.
    for (uint32_t id = 0; id < m_nodes.size(); ++id) {
      const StkHlpProtocolNode* node = m_nodes.at(id);
      xercesc::DOMElement* protocol = element(top, "protocol");
      set(protocol, "pid", Decimal(id).c_str());
      set(protocol, "name", node->name);
      set(protocol, "protocol_type", node->type < kProtocolTypeCount ? g_szProtocolType[node->type] : "");
      for (const StkHlpNextProtocol* link : node->nextProtocols) {
        xercesc::DOMElement* next = element(protocol, "next_protocol");
        set(next, "pid", Decimal(link->targetId).c_str());
        set(next, "name", link->name);
        set(next, "default", link->isDefault ? "1" : "0");
        for (const StkHlpCondition* c : link->conditions) {
          xercesc::DOMElement* condition = element(next, "condition");
          set(condition, "ie_id", Decimal(c->ieId).c_str());
          set(condition, "ie_name", c->ieName);
          set(condition, "alg", c->alg < kConditionTypeCount ? g_szConditionType[c->alg] : "");
          set(condition, "values", c->values);
        }
      }
    }
    return dissector_xml::WriteDocument(doc.get(), path, dissector_xml::XmlLayout::OneLine);
  } catch (...) {
    return -1;
  }
}
