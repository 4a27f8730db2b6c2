/*
 * Keeps the values of each protocol's IEs in one calloc block: the object first, then an arena
 * that AllocMem hands out by moving m_free upwards. Create lays out the root and, for each
 * protocol, a first instance with presence bits, slots and one node per IE, with the constants
 * copied in. LayOutMemForProtocolAppend chains further instances from the space left behind that
 * fixed part. The getters go from protocol header to instance, slot and node chain, and test
 * presence before they trust a slot.
 */
#include "dissector/decres.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dissector/decctxt.h"
#include "dissector/dinfile.h"
#include "dissector/stk.h"
#include "platform/presence_bits.h"

namespace {

// The documented arena sizes count records of 4-byte pointers. Here every record holding
// pointers is at most twice as large (the value node 48 against 36 bytes, a slot 16 against 8)
// and allocations are 8-byte aligned, so twice the documented bytes hold at least as many
// records of every kind as the documented sizes allow.
constexpr uint64_t kPointerScale = 2;
// Must stay a power of two, because AllocMem rounds with a mask built from it.
constexpr uint64_t kAlign = 8;
// Offset of the arena behind the object, keeping the arena 16-byte aligned.
constexpr uint64_t kArenaOffset = (sizeof(CDecRes) + 15) & ~uint64_t(15);

}  // namespace

CDecRes* CDecRes::CreateInstance(CStk* stk, int arenaBytes) {
  if (stk == nullptr) return nullptr;
  const uint32_t count = stk->GetTotalProtocolNum();
  std::vector<_SDecResProtocolShape> shapes(count);
  for (uint32_t id = 0; id < count; ++id) {
    const CProtocol* protocol = stk->FindProtocolById(id);
    unsigned long constants = 0;
    const _SVariant* table = protocol->GetConstIe(constants);
    // The shape only borrows the constant table; Create copies numbers and text bytes into the
    // arena before it returns.
    shapes[id] = _SDecResProtocolShape{protocol->GetTotalIENum(), table, uint32_t(constants)};
  }
  return Create(stk, shapes.data(), count, arenaBytes);
}

CDecRes* CDecRes::CreateInstanceForShapes(const _SDecResProtocolShape* shapes, uint32_t count,
                                          int arenaBytes) {
  // A null array is accepted for zero protocols, since no shape is read then.
  if (count != 0 && shapes == nullptr) return nullptr;
  return Create(nullptr, shapes, count, arenaBytes);
}

CDecRes* CDecRes::Create(CStk* stk, const _SDecResProtocolShape* shapes, uint32_t count, int arenaBytes) {
  // A zero or negative arenaBytes adds nothing to the fixed size. With 1000 and a fixed size of
  // 500, the arena gets (1000 + 500) * 2 = 3000 bytes.
  uint64_t requested = arenaBytes > 0 ? uint64_t(arenaBytes) : 0;
  uint64_t arena = (requested + uint64_t(GetFixedMemSize())) * kPointerScale;
  void* block = std::calloc(1, kArenaOffset + arena);
  if (block == nullptr) return nullptr;
  CDecRes* res = new (block) CDecRes();
  static std::atomic<uint64_t> lastSerial{0};
  // Serials start at 1 and differ between objects created in parallel. Relaxed order is enough
  // because the counter publishes no other data.
  res->m_serial = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  // Init clears m_stk and the arena bounds, so it has to run before they are set below.
  res->Init();
  res->m_stk = stk;
  res->m_free = static_cast<uint8_t*>(block) + kArenaOffset;
  res->m_end = res->m_free + arena;
  // A layout that stops halfway needs no undoing piece by piece: all arena pieces go with the
  // block.
  if (res->LayOutMemory(shapes, count) != 0) {
    DeleteInstance(res);
    return nullptr;
  }
  // Marks the first byte behind the fixed layout, so it has to be taken after LayOutMemory and
  // before an instance is appended.
  res->m_rewind = res->m_free;
  return res;
}

void CDecRes::DeleteInstance(CDecRes* res) {
  if (res == nullptr) return;
  // The object and its arena are one calloc block.
  res->~CDecRes();
  // Memory from calloc must not go to delete, so the destructor is called by hand, and before the
  // release, since the members it destroys lie in this block.
  std::free(res);
}

void CDecRes::Init() {
  m_root = nullptr;
  m_stk = nullptr;
  m_free = m_end = nullptr;
}

// Rounds the size up to 8 bytes, so a request for 13 takes 16. Zero bytes or too little space
// gives null and leaves m_free where it was. The piece is cleared, and the layout code relies on
// that for null next pointers and empty presence bits. Single pieces cannot be given back.
void* CDecRes::AllocMem(uint64_t bytes) {
  if (bytes == 0) return nullptr;
  uint64_t padded = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (padded > Remaining()) return nullptr;
  void* p = m_free;
  std::memset(p, 0, padded);
  m_free += padded;
  return p;
}

int CDecRes::LayOutMemory(const _SDecResProtocolShape* shapes, uint32_t count) {
  m_root = static_cast<_SDecResRoot*>(AllocMem(sizeof(_SDecResRoot)));
  if (m_root == nullptr) return -1;
  m_root->protocolCount = count;
  m_root->protocolBits = static_cast<uint8_t*>(AllocMem(presence::Bytes(count)));
  if (m_root->protocolBits == nullptr) return -1;
  uint8_t* touched = static_cast<uint8_t*>(AllocMem(presence::Bytes(count)));
  if (touched == nullptr) return -1;
  // Without protocols the headers stay null; asking AllocMem for zero bytes would return null and
  // look like a failure.
  if (count != 0) {
    m_root->headers = static_cast<_SProtocol_Hdr*>(AllocMem(uint64_t(count) * sizeof(_SProtocol_Hdr)));
    if (m_root->headers == nullptr) return -1;
  }
  // This table lies outside the arena. Each entry keeps the addresses of the first and last
  // presence word of a protocol's first instance; they are equal when the bits fit in one word.
  m_clears.reset(new (std::nothrow) ClearEntry[count]);
  if (m_clears == nullptr) return -1;
  for (uint32_t id = 0; id < count; ++id) {
    if (LayOutMemForProtocol(id, shapes[id]) != 0) return -1;
    _SProtocol_Hdr& hdr = m_root->headers[id];
    _SProtocol_Value* inst = hdr.first;
    // The presence bits were allocated padded to whole words (AllocMem), at least one.
    m_clears[id] = {inst->ie_bits, inst->ie_bits + presence::WordPaddedBytes(inst->ie_count) - kWordBytes,
                    inst, &hdr};
  }
  m_touched = touched;  // every instance is laid out clean
  // The marks were allocated padded to whole words (AllocMem), at least one.
  m_touchedEnd = touched + presence::WordPaddedBytes(count);
  return 0;
}

int CDecRes::LayOutMemForProtocol(uint32_t protocolId, const _SDecResProtocolShape& shape) {
  // Constants take the lowest IE ids, so there can be no more of them than IEs. The limits are
  // checked before anything is allocated for the protocol.
  if (shape.ieCount > DIN_MAX_IE_ID_COUNT || shape.constantCount > shape.ieCount) return -1;
  if (shape.constantCount != 0 && shape.constants == nullptr) return -1;
  auto* inst = static_cast<_SProtocol_Value*>(AllocMem(sizeof(_SProtocol_Value)));
  if (inst == nullptr) return -1;
  _SProtocol_Hdr& hdr = m_root->headers[protocolId];
  hdr.first = hdr.current = inst;
  inst->ie_count = shape.ieCount;
  inst->ie_bits = static_cast<uint8_t*>(AllocMem(presence::Bytes(shape.ieCount)));
  if (inst->ie_bits == nullptr) return -1;
  // A protocol without IEs is valid: it has an instance and presence bits but null slots.
  if (shape.ieCount == 0) return 0;
  inst->slots = static_cast<_SIE_Slot*>(AllocMem(uint64_t(shape.ieCount) * sizeof(_SIE_Slot)));
  // The nodes are contiguous, and node i becomes the first node of IE i.
  auto* nodes = static_cast<_SIE_Value*>(AllocMem(uint64_t(shape.ieCount) * sizeof(_SIE_Value)));
  if (inst->slots == nullptr || nodes == nullptr) return -1;
  for (uint32_t ie = 0; ie < shape.ieCount; ++ie)
    inst->slots[ie].first = inst->slots[ie].current = &nodes[ie];
  // Constant i is the value of IE i. With 5 IEs and 2 constants, IEs 0 and 1 hold constants and
  // the nodes of 2 to 4 stay zeroed.
  for (uint32_t i = 0; i < shape.constantCount; ++i) {
    if (CopyVariantIe(&nodes[i], shape.constants[i]) != 0) return -1;
  }
  return 0;
}

// For a text, value is its length in bytes and data points to a copy in the arena with no NUL
// counted. An empty text keeps data null and returns early, because AllocMem(0) would look like
// exhausted memory.
int CDecRes::CopyVariantIe(_SIE_Value* node, const _SVariant& constant) {
  switch (constant.type) {
    case DIN_VARIANT_NUMBER:
    case DIN_VARIANT_NUMBER2:
      node->kind = int32_t(constant.type);
      node->value = constant.value;
      node->data = nullptr;
      return 0;
    case DIN_VARIANT_TEXT: {
      node->kind = int32_t(constant.type);
      node->value = constant.value;
      node->data = nullptr;
      if (constant.value == 0) return 0;
      if (constant.text == nullptr) return -1;
      auto* copy = static_cast<uint8_t*>(AllocMem(constant.value));
      if (copy == nullptr) return -1;
      std::memcpy(copy, constant.text, constant.value);
      node->data = copy;
      return 0;
    }
    default:
      // Only numbers and texts are constants of a program; anything else is a corrupt file.
      return -1;
  }
}

_SProtocol_Value* CDecRes::LayOutMemForProtocolAppend(uint32_t protocolId, uint32_t constantCount) {
  if (m_root == nullptr || protocolId >= m_root->protocolCount) return nullptr;
  _SProtocol_Hdr& hdr = m_root->headers[protocolId];
  const _SProtocol_Value* firstInst = hdr.first;
  uint32_t ieCount = firstInst->ie_count;
  if (constantCount > ieCount) constantCount = ieCount;
  uint64_t bitsBytes = presence::WordPaddedBytes(ieCount);
  // The whole need is tested first, so the allocations below cannot fail and no half-built
  // instance is left. The sum is exact only while the record sizes are multiples of kAlign, as
  // AllocMem would otherwise pad them further. For 10 IEs with slots of 16 and nodes of 48 bytes,
  // slots and nodes take 640 bytes.
  uint64_t need =
      sizeof(_SProtocol_Value) + bitsBytes + uint64_t(ieCount) * (sizeof(_SIE_Slot) + sizeof(_SIE_Value));
  if (need > Remaining()) return nullptr;
  auto* inst = static_cast<_SProtocol_Value*>(AllocMem(sizeof(_SProtocol_Value)));
  inst->ie_count = ieCount;
  inst->ie_bits = static_cast<uint8_t*>(AllocMem(presence::Bytes(ieCount)));
  if (ieCount != 0) {
    inst->slots = static_cast<_SIE_Slot*>(AllocMem(uint64_t(ieCount) * sizeof(_SIE_Slot)));
    auto* nodes = static_cast<_SIE_Value*>(AllocMem(uint64_t(ieCount) * sizeof(_SIE_Value)));
    // Constants live only in the first instance; the further instance reads them through the
    // same nodes, while every other IE gets a first node of its own, so that the values of both
    // instances are kept apart.
    for (uint32_t ie = 0; ie < constantCount; ++ie)
      inst->slots[ie].first = inst->slots[ie].current = firstInst->slots[ie].first;
    for (uint32_t ie = constantCount; ie < ieCount; ++ie)
      inst->slots[ie].first = inst->slots[ie].current = &nodes[ie];
  }
  // Links the new instance behind the current one before current moves on; in the other order the
  // instance would point to itself.
  hdr.current->next = inst;
  hdr.current = inst;
  return inst;
}

void CDecRes::Reset(CDecCtxt* ctxt) { ResetInline(ctxt); }

_SFrame* CDecRes::GetSFrame() const { return m_ctxt ? m_ctxt->frame : nullptr; }

int CDecRes::GetIeValue(unsigned long protocolId, unsigned long ieId, unsigned long key,
                        _SIE_Value*& out) const {
  out = nullptr;
  // Each slot has a first node from the layout on, so without this test an IE with no value would
  // answer key 0 with its zeroed node. Only the protocol's first instance is searched.
  if (!IsIePresent(protocolId, ieId)) return -1;
  for (_SIE_Value* v = m_root->headers[protocolId].first->slots[ieId].first; v != nullptr; v = v->next) {
    if (v->key == key) {
      out = v;
      return 0;
    }
  }
  return -1;
}

// n counts from 0 among the nodes with the same key: for keys 7, 3, 7, key 7 and n = 1 give the
// third node. Running out of matches clears out.
int CDecRes::GetNthIeValue(unsigned long protocolId, unsigned long ieId, unsigned long key, unsigned long n,
                           _SIE_Value*& out) const {
  _SIE_Value* v = nullptr;
  if (GetIeValue(protocolId, ieId, key, v) != 0) {
    out = nullptr;
    return -1;
  }
  for (unsigned long i = 0; i < n; ++i) {
    if (GetNextIeValue(v) != 0) {
      out = nullptr;
      return -1;
    }
  }
  out = v;
  return 0;
}

// Moves value to the next node with the same key. On failure value is left unchanged, so a loop
// still holds its last match.
int CDecRes::GetNextIeValue(_SIE_Value*& value) {
  if (value == nullptr) return -1;
  for (_SIE_Value* v = value->next; v != nullptr; v = v->next) {
    if (v->key == value->key) {
      value = v;
      return 0;
    }
  }
  return -1;
}

int CDecRes::GetNextDiffValueInstance(_SIE_Value*& value) {
  if (value == nullptr) return -1;
  for (_SIE_Value* v = value->next; v != nullptr; v = v->next) {
    // Nodes from the starting node's own instance are skipped: with equal keys and instances 1, 1,
    // 2, the first node leads to the third.
    if (v->key == value->key && v->instance != value->instance) {
      value = v;
      return 0;
    }
  }
  return -1;
}

// Unlike GetIeValue, this reads the protocol's current instance with that instance's own presence
// bits, and returns the first node whatever its key.
const _SIE_Value* CDecRes::GetCurrentInstanceValue(uint32_t protocolId, uint32_t ieId) const {
  if (!IsProtocolPresent(protocolId)) return nullptr;
  const _SProtocol_Value* inst = m_root->headers[protocolId].current;
  if (ieId >= inst->ie_count || !presence::Test(inst->ie_bits, ieId)) return nullptr;
  return inst->slots[ieId].first;
}
