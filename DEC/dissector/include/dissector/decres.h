#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/export.h"
#include "platform/presence_bits.h"

class CCondition;
class CDecCtxt;
class CMultiStkDec;
class CProtocol;
class CPU;
class CStk;
struct _SFrame;
struct _SVariant;

/// Value kinds of `_SIE_Value::kind`; constants carry their `_SVariant` type (1, 2 or 3) instead.
enum : int32_t {
  IE_KIND_COMPOSITE = 0,  ///< composite value; its parts are values keyed by its `instance`
  IE_KIND_NUMBER = 1,     ///< a number of at most 32 bits in `value`
  IE_KIND_LONG = -1,      ///< more than 32 bits; only `begin_bit` and `end_bit` tell where
  IE_KIND_BYTES = 3,      ///< byte string: `data` points into the frame, `value` is its byte count
  IE_KIND_NAME = 4,       ///< encoded domain name: `data` points at it, `value` is its byte count
};

/// Flags of `_SIE_Value::flags`.
constexpr uint32_t IE_FLAG_LSB = 1;        ///< read least-significant-bit first
constexpr uint32_t IE_FLAG_CUT_SHORT = 8;  ///< the data ended before the value did
/// Flags of `_SProtocol_Value::flags`.
constexpr uint32_t PROTOCOL_FLAG_LSB = 1;  ///< the instance was ended by the LSB form

/// Result bits of a decode, OR-ed together.
constexpr int DEC_RES_DATA_ENDED = 8;    ///< a read or scan needed more bits than there were
constexpr int DEC_RES_SCAN_BEYOND = 16;  ///< a delimiter scan started beyond the frame's bytes
constexpr int DEC_RES_ARENA_FULL = 32;   ///< the value arena of the decode result was full

/// One decoded value of an IE. Bit numbers count from bit 0 of the frame's first byte after the
/// frame header.
struct _SIE_Value {
  uint32_t begin_bit;   ///< first bit of the value
  uint32_t end_bit;     ///< last bit of the value (inclusive)
  uint32_t flags;       ///< IE_FLAG_*
  uint32_t instance;    ///< instance number of a composite value; 0 for terminal values
  uint32_t key;         ///< instance number of the enclosing protocol instance or composite value
  int32_t kind;         ///< IE_KIND_* (constants: their `_SVariant` type)
  uint32_t value;       ///< the number, or the byte count of a byte or name value
  const uint8_t* data;  ///< byte and name values: their bytes in the frame; text constants: the text
  _SIE_Value* next;     ///< the next value of the same IE in this protocol instance
};

/// The values of one IE id in one protocol instance: a chain from `first`, `current` its end.
struct _SIE_Slot {
  _SIE_Value* first;    ///< first value (holds the constant for constant ids)
  _SIE_Value* current;  ///< value the machine writes to
};

/// One decoded instance of a protocol in a frame.
struct _SProtocol_Value {
  uint32_t begin_bit;  ///< first bit of the instance
  uint32_t end_bit;    ///< last bit of the instance (inclusive)
  uint32_t flags;      ///< PROTOCOL_FLAG_*
  uint32_t instance;   ///< instance number given by the machine
  uint32_t ie_count;   ///< the protocol's IE id count
  /// IE presence bits: bit k is 1 << (k % 8) of byte k / 8, zero-padded to a multiple of 8 bytes.
  uint8_t* ie_bits;
  _SProtocol_Value* next;  ///< the next instance of the same protocol in this frame
  _SIE_Slot* slots;        ///< `ie_count` IE slots
};

/// Instances of one protocol id: `first` is laid out once, `current` is the one being filled.
struct _SProtocol_Hdr {
  _SProtocol_Value* first;
  _SProtocol_Value* current;
};

/// The arena's root record.
struct _SDecResRoot {
  uint32_t protocolCount;   ///< the stack's protocol count
  uint8_t* protocolBits;    ///< protocol presence bits, one per protocol id
  _SProtocol_Hdr* headers;  ///< one header per protocol id
};

/// The shape of one protocol as a decode result lays it out: its IE id count and constants.
struct _SDecResProtocolShape {
  uint32_t ieCount;            ///< IE ids of the protocol (0 for a reassembly protocol)
  const _SVariant* constants;  ///< the protocol's constants, placed in IE ids 0, 1, ...
  uint32_t constantCount;
};

/// Everything one frame's decode found, per protocol id of its stack and per IE id. One block
/// holds the object and its arena; the arena is laid out once and rewound by every `Reset`, so a
/// decode allocates nothing. Queries answer 0 (found) or -1 (absent) unless said otherwise;
/// pointers they hand out stay valid until the next `Reset`. Used by one thread at a time.
class TALVEX_EXPORT CDecRes {
 public:
  /// Makes a result laid out for `stk`. `arenaBytes` is the arena size as counted for 4-byte
  /// pointers (the stack decoders pass 5191680); a fixed 65536 bytes are added and the whole is
  /// scaled for this platform's record sizes. NULL when `stk` is NULL, memory runs out, the
  /// layout does not fit or a constant has an invalid type.
  static CDecRes* CreateInstance(CStk* stk, int arenaBytes);
  /// Makes a result for protocols of the given shapes (protocol id = index), with no stack.
  /// Same sizing and failures as `CreateInstance`.
  static CDecRes* CreateInstanceForShapes(const _SDecResProtocolShape* shapes, uint32_t count,
                                          int arenaBytes);
  /// Frees the result made by a factory above; NULL is ignored.
  static void DeleteInstance(CDecRes* res);
  /// The fixed number of bytes added to every arena: 65536.
  static int GetFixedMemSize() { return 65536; }

  /// Prepares the result for a new decode: rewinds the arena, clears every presence bit and the
  /// accumulated result bits, keeps the constants, and remembers `ctxt` (may be NULL).
  void Reset(CDecCtxt* ctxt);

  /// The stack the result was laid out for (NULL for a shape-made result).
  CStk* GetStk() const { return m_stk; }
  /// The protocol whose decode ran last in the current decode, NULL before any.
  CProtocol* GetLastProtocol() const { return m_lastProtocol; }
  /// The frame header of the context given to the last `Reset`, NULL when none.
  _SFrame* GetSFrame() const;
  /// The OR of the result bits of every machine run since the last `Reset`.
  int GetResultBits() const { return m_resultBits; }
  /// The arena's root record.
  _SDecResRoot* GetRoot() const { return m_root; }

  /// True when the protocol id is below the protocol count and the protocol was decoded.
  bool IsProtocolPresent(unsigned long protocolId) const;
  /// True when the protocol is present and the IE id has a value in its first instance.
  bool IsIePresent(unsigned long protocolId, unsigned long ieId) const;
  /// `out` = the first value of the IE in the protocol's first instance; NULL and -1 when absent.
  int GetIeValue(unsigned long protocolId, unsigned long ieId, _SIE_Value*& out) const;
  /// `out` = the first value of the IE whose key is `key`; NULL and -1 when the IE is absent or
  /// no value has that key.
  int GetIeValue(unsigned long protocolId, unsigned long ieId, unsigned long key, _SIE_Value*& out) const;
  /// The keyed value as above, then `n` steps of `GetNextIeValue`; -1 (out NULL) when the keyed
  /// value is missing or the chain ends first. n = 0 gives the keyed value.
  int GetNthIeValue(unsigned long protocolId, unsigned long ieId, unsigned long key, unsigned long n,
                    _SIE_Value*& out) const;
  /// Moves `value` to the next value of its chain with the same key; -1 (unchanged) at the end.
  static int GetNextIeValue(_SIE_Value*& value);
  /// Moves `value` to the next value with the same key and another instance number; -1 at the end.
  static int GetNextDiffValueInstance(_SIE_Value*& value);
  /// Moves `value` to its chain's next value, whatever its key; -1 (unchanged) when none.
  static int GetNextAnyValue(_SIE_Value*& value);
  /// `out` = the protocol's header when it is present; -1 (out unchanged) otherwise.
  int GetProtocolHdr(unsigned long protocolId, _SProtocol_Hdr*& out) const;
  /// `out` = the protocol's first instance when it is present; -1 (out unchanged) otherwise.
  int GetProtocolValue(unsigned long protocolId, _SProtocol_Value*& out) const;
  /// Moves `value` to the next instance of the same protocol; -1 (unchanged) at the end.
  static int GetNextProtocolValue(_SProtocol_Value*& value);

  CDecRes(const CDecRes&) = delete;
  CDecRes& operator=(const CDecRes&) = delete;

 protected:
  virtual ~CDecRes() = default;

 private:
  friend class CPU;
  friend class CProtocol;
  friend class CCondition;
  friend class CMultiStkDec;

  CDecRes() = default;
  static CDecRes* Create(CStk* stk, const _SDecResProtocolShape* shapes, uint32_t count, int arenaBytes);
  void Init();
  void* AllocMem(uint64_t bytes);
  /// Arena bytes left.
  uint64_t Remaining() const { return uint64_t(m_end - m_free); }
  int LayOutMemory(const _SDecResProtocolShape* shapes, uint32_t count);
  int LayOutMemForProtocol(uint32_t protocolId, const _SDecResProtocolShape& shape);
  /// A further instance of the protocol (its own IE presence bits, slots and first nodes; the
  /// first `constantCount` ids share the first instance's constant nodes), linked after the
  /// current instance and made current. NULL when the arena cannot hold it.
  _SProtocol_Value* LayOutMemForProtocolAppend(uint32_t protocolId, uint32_t constantCount);
  int CopyVariantIe(_SIE_Value* node, const _SVariant& constant);
  /// The first value of the IE in the protocol's current instance (the one decoded last); NULL
  /// when the protocol or the IE is absent there.
  const _SIE_Value* GetCurrentInstanceValue(uint32_t protocolId, uint32_t ieId) const;
  /// A zeroed value node from the arena; NULL when it does not fit.
  _SIE_Value* AllocValue();
  /// What Reset clears of a protocol a run has touched: the presence bits from `bits` to the word
  /// at `lastWord` (whole words) and the record of its first instance, which becomes the
  /// header's current one again. Taken from the layout, which never moves them.
  struct ClearEntry {
    uint8_t* bits;
    const uint8_t* lastWord;
    _SProtocol_Value* inst;
    _SProtocol_Hdr* hdr;
  };
  /// Clears the first instance of a protocol as the layout left it (its presence bits, record,
  /// links).
  static void ClearFirstInstance(const ClearEntry& entry);
  /// Reset's work, inline where a frame's decode begins.
  void ResetInline(CDecCtxt* ctxt);
  static uint64_t LowestBit(uint64_t word);
  static constexpr uint64_t kWordBytes = 8;  // the presence bits are cleared a word at a time
  /// Marks protocol `id` as changed by a run; whether it was untouched since the last Reset.
  bool Touch(uint32_t id) { return Touch(m_touched + id / 8, uint8_t(1u << (id % 8))); }
  /// The same through the byte and bit of the protocol's touched mark, for a caller that keeps them.
  static bool Touch(uint8_t* byte, uint8_t bit);
  void SetLastProtocol(CProtocol* protocol) { m_lastProtocol = protocol; }
  void AddResultBits(int bits) { m_resultBits |= bits; }

  int m_resultBits = 0;  // OR of the machine runs of the current decode
  // Unique among the results made in the process, never 0: tells a result from a later one made
  // at the same address.
  uint64_t m_serial = 0;
  _SDecResRoot* m_root = nullptr;
  CStk* m_stk = nullptr;
  // The arena lies right behind the object: the next free byte and the end, so that taking a node
  // is one add and one compare.
  uint8_t* m_free = nullptr;
  uint8_t* m_end = nullptr;
  uint8_t* m_rewind = nullptr;  // m_free right after the layout
  CDecCtxt* m_ctxt = nullptr;   // context of the last Reset
  CProtocol* m_lastProtocol = nullptr;
  // Bit k set when a machine run of protocol k since the last Reset may have changed its first
  // instance; only those, and the present protocols, need clearing (a stack decode marks a
  // protocol whose program begins fresh through its presence bit alone). Laid out like the
  // protocol presence bits, in whole words; NULL before the layout.
  uint8_t* m_touched = nullptr;
  uint8_t* m_touchedEnd = nullptr;         // the end of the touched marks' words
  std::unique_ptr<ClearEntry[]> m_clears;  // by protocol id; NULL before the layout
};

inline bool CDecRes::Touch(uint8_t* byte, uint8_t bit) {
  // A laid-out result, the only kind the machine runs on, has its touched marks.
  if (*byte & bit) return false;
  *byte = uint8_t(*byte | bit);
  return true;
}

// The presence lookups and the first-value lookup are inline: the readers of every frame (the
// call and KPI nodes, the filter, the view builder) ask them for each value they take.
inline bool CDecRes::IsProtocolPresent(unsigned long protocolId) const {
  return m_root != nullptr && protocolId < m_root->protocolCount &&
         presence::Test(m_root->protocolBits, protocolId);
}

inline bool CDecRes::IsIePresent(unsigned long protocolId, unsigned long ieId) const {
  if (!IsProtocolPresent(protocolId)) return false;
  const _SProtocol_Value* inst = m_root->headers[protocolId].first;
  return ieId < inst->ie_count && presence::Test(inst->ie_bits, ieId);
}

inline int CDecRes::GetIeValue(unsigned long protocolId, unsigned long ieId, _SIE_Value*& out) const {
  if (!IsIePresent(protocolId, ieId)) {
    out = nullptr;
    return -1;
  }
  out = m_root->headers[protocolId].first->slots[ieId].first;
  return 0;
}

inline int CDecRes::GetNextAnyValue(_SIE_Value*& value) {
  if (value == nullptr || value->next == nullptr) return -1;
  value = value->next;
  return 0;
}

inline int CDecRes::GetProtocolHdr(unsigned long protocolId, _SProtocol_Hdr*& out) const {
  if (!IsProtocolPresent(protocolId)) return -1;
  out = &m_root->headers[protocolId];
  return 0;
}

inline int CDecRes::GetProtocolValue(unsigned long protocolId, _SProtocol_Value*& out) const {
  if (!IsProtocolPresent(protocolId)) return -1;
  out = m_root->headers[protocolId].first;
  return 0;
}

inline int CDecRes::GetNextProtocolValue(_SProtocol_Value*& value) {
  if (value == nullptr || value->next == nullptr) return -1;
  value = value->next;
  return 0;
}

// Inline: the machine takes a node for every further value of an IE.
inline _SIE_Value* CDecRes::AllocValue() {
  constexpr uint64_t kSize = sizeof(_SIE_Value);
  static_assert(kSize % 8 == 0);
  uint8_t* const node = m_free;
  // Compared as addresses: one add, and no address computed past the arena's end.
  if (uintptr_t(node) + kSize > uintptr_t(m_end)) return nullptr;
  if (node == nullptr) __builtin_unreachable();  // a laid-out arena
  std::memset(static_cast<void*>(node), 0, kSize);
  m_free = node + kSize;
  return reinterpret_cast<_SIE_Value*>(node);
}

// Reset's work is inline: the stack decoder resets its result for every frame.
inline __attribute__((always_inline)) void CDecRes::ClearFirstInstance(const ClearEntry& entry) {
  // The presence bits are cleared a word at a time, all of them, as a run's end writes whole
  // words of them back.
  // Most protocols have one word.
  uint8_t* word = entry.bits;
  std::memset(word, 0, kWordBytes);
  while (word != entry.lastWord) {
    word += kWordBytes;
    std::memset(word, 0, kWordBytes);
  }
  // The instance record itself is cleared too, so that no link or position of an earlier
  // frame survives into this one (the nodes count only where their presence bit is set).
  _SProtocol_Value* const inst = entry.inst;
  inst->begin_bit = inst->end_bit = inst->flags = inst->instance = 0;
  inst->next = nullptr;
  entry.hdr->current = inst;
}

// The index of the lowest set bit of a word that has one, as a 64-bit index (GCC widens the
// builtin's int once more).
inline uint64_t CDecRes::LowestBit(uint64_t word) {
#if defined(__x86_64__)
  uint64_t k;
  asm("tzcnt %1, %0" : "=r"(k) : "r"(word));
  return k;
#else
  return uint64_t(std::countr_zero(word));
#endif
}

inline __attribute__((always_inline)) void CDecRes::ResetInline(CDecCtxt* ctxt) {
  m_free = m_rewind;
  m_resultBits = 0;
  m_lastProtocol = nullptr;
  m_ctxt = ctxt;
  if (m_root == nullptr) return;
  // Taken once: the clearing below writes through pointers that could otherwise alias them.
  uint8_t* protocolBits = m_root->protocolBits;
  uint8_t* touchedBits = m_touched;
  uint8_t* const touchedEnd = m_touchedEnd;
  const ClearEntry* clears = m_clears.get();
  // Only the protocols a run has changed since the last Reset are cleared: nothing else writes
  // into the instances, which the layout left clean. The touched marks are laid out like the protocol
  // presence bits, and cleared with them a word at a time (at least one).
  for (;;) {
    // A protocol whose program begins fresh has its presence bit for its touched mark (see
    // CProtocol::DecodeChecked): a present protocol is a touched one.
    uint64_t touched, present;
    std::memcpy(&touched, touchedBits, kWordBytes);
    std::memcpy(&present, protocolBits, kWordBytes);
    touched |= present;
    std::memset(protocolBits, 0, kWordBytes);
    std::memset(touchedBits, 0, kWordBytes);
    // Bit k of the word is the k-th protocol from `clears` on, on a little-endian machine.
    static_assert(std::endian::native == std::endian::little);
    for (; touched != 0; touched &= touched - 1) ClearFirstInstance(clears[LowestBit(touched)]);
    touchedBits += kWordBytes;
    if (touchedBits == touchedEnd) break;
    protocolBits += kWordBytes;
    clears += 64;  // at most one past the last protocol: a word's first id is not above the count
  }
}
