#include "dissector/cpu.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitreader.h"
#include "cpu_handlers.h"
#include "dissector/decctxt.h"
#include "dissector/decres.h"
#include "dissector/opcodes.h"
#include "ie_state.h"
#include "platform/notifier.h"
#include "platform/presence_bits.h"

namespace {

constexpr uint64_t kMaxPos = 0xFFFFFFFFu;

#define VM_INLINE __attribute__((always_inline))
// The slot `offset` bytes into an instance's slots (the load keeps slots' places as byte offsets).
VM_INLINE inline _SIE_Slot* SlotAt(_SIE_Slot* slots, size_t offset) {
  return reinterpret_cast<_SIE_Slot*>(reinterpret_cast<char*>(slots) + offset);
}
// At the head of a run-loop handler that the programs of the common stack (Ethernet, IPv4, TCP, UDP,
// DNS) do not run on their usual paths once the load has fused them (the plain forms of fused steps,
// the general forms of specialised ones): g++ lays such handlers out apart from those every frame
// runs through, which then take fewer instruction-cache lines. The hint goes on a label of its own
// (g++ takes it only on a label); it changes where the code lies, not what it does.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_RARE_LABEL(n) rare_##n
#define VM_RARE_NAME(n) VM_RARE_LABEL(n)
#define VM_RARE() VM_RARE_NAME(__COUNTER__) : __attribute__((cold, unused))
#else
#define VM_RARE() (void)0
#endif

// Position after the bytes from `pos` on that belong to `set` (at most up to the frame's end).
__attribute__((noinline, cold)) uint64_t SkipSet(const uint8_t* frame, uint64_t frameSize, uint64_t pos,
                                                 const uint8_t* set, uint32_t setSize) {
  bool member[256] = {};
  for (uint32_t i = 0; i < setSize; ++i) member[set[i]] = true;
  uint64_t i = pos >> 3;
  const uint64_t from = i;
  while (i < frameSize && member[frame[i]]) ++i;
  return std::min(pos + 8 * (i - from), kMaxPos);
}

// The comparisons and logical operators of two IE values (OP_IE_EQ to OP_IE_LOR).
inline bool CompareIe(uint8_t code, uint32_t x, uint32_t y) {
  const int32_t sx = int32_t(x);
  const int32_t sy = int32_t(y);
  // Equality, and "greater than" (an IE's value as a condition), are most of what programs test:
  // they are decided before the jump table.
  if (code == OP_IE_EQ) return x == y;
  if (code == OP_IE_GT) return sx > sy;
  switch (code) {
    case OP_IE_EQ:
      return x == y;
    case OP_IE_NE:
      return x != y;
    case OP_IE_LT:
      return sx < sy;
    case OP_IE_GT:
      return sx > sy;
    case OP_IE_LE:
      return sx <= sy;
    case OP_IE_GE:
      return sx >= sy;
    case OP_IE_LAND:
      return x != 0 && y != 0;
    default:  // OP_IE_LOR
      return x != 0 || y != 0;
  }
}

// The comparison of the IE-register opcodes (the last of the group is "greater or equal").
inline bool CompareIeReg(uint8_t code, uint32_t x, uint32_t r) {
  switch (code) {
    case OP_IE_REG_EQ:
      return x == r;
    case OP_IE_REG_NE:
      return x != r;
    case OP_IE_REG_LT:
      return x < r;
    case OP_IE_REG_GT:
      return x > r;
    case OP_IE_REG_LE:
      return x <= r;
    default:
      return x >= r;
  }
}

// Whether a comparison with the given outcomes (see the load's OutcomesOf) holds where the first
// value is below the second, or at most the second: the outcome's bit is the count of the two.
VM_INLINE inline bool Holds(uint32_t outcomes, bool below, bool atMost) {
  return (outcomes >> (int(below) + int(atMost))) & 1;
}

struct Bytes {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

__attribute__((noinline)) bool BytesEqual(Bytes x, Bytes y) {
  return x.size == y.size && (x.size == 0 || std::memcmp(x.data, y.data, x.size) == 0);
}

constexpr uint64_t kNotFound = ~uint64_t(0);

// First index i >= from at which `delim` occurs wholly before `limit` (i + size <= limit);
// kNotFound when there is none.
__attribute__((noinline)) uint64_t FindDelimiter(const uint8_t* bytes, uint64_t from, uint64_t limit,
                                                 Bytes delim) {
  if (delim.size > limit || from > limit - delim.size) return kNotFound;
  if (delim.size == 0) return from;
  const uint64_t last = limit - delim.size;  // last candidate start
  uint64_t i = from;
  while (i <= last) {
    const void* hit = std::memchr(bytes + i, delim.data[0], last - i + 1);
    if (hit == nullptr) return kNotFound;
    i = uint64_t(static_cast<const uint8_t*>(hit) - bytes);
    if (std::memcmp(bytes + i, delim.data, delim.size) == 0) return i;
    ++i;
  }
  return kNotFound;
}

// The helpers of the run loop take the loop's state as arguments and keep no reference to it,
// so that the state stays in registers (a closure or a reference to a local would keep it in
// memory across the whole loop).

// The value of IE x; 0 when its current node does not belong to this frame.
VM_INLINE inline uint32_t ValueOf(const uint8_t* state, const _SIE_Slot* slots, uint32_t x) {
  return (state[x] & ie_state::kValid) ? slots[x].current->value : 0;
}

// The node a write to IE x goes to; a node not yet used in this run starts empty.
VM_INLINE inline _SIE_Value* Touch(uint8_t* state, _SIE_Slot* slots, uint32_t x) {
  if (!(state[x] & ie_state::kValid)) {
    _SIE_Value* node = slots[x].first;
    std::memset(static_cast<void*>(node), 0, sizeof(_SIE_Value));
    slots[x].current = node;
    state[x] |= ie_state::kValid;
  }
  return slots[x].current;
}

// A number replaces whatever bytes the node referred to, so `data` never claims more bytes than
// it has; constants keep their text, which their restore after the run relies on.
VM_INLINE inline void SetNumber(uint8_t* state, _SIE_Slot* slots, uint32_t constCount, uint32_t x,
                                uint32_t v) {
  _SIE_Value* node = Touch(state, slots, x);
  node->value = v;
  if (x >= constCount) node->data = nullptr;
}

// The bytes of IE x's node: a text constant's text, or the bytes a value refers to.
VM_INLINE inline Bytes BytesOf(const uint8_t* state, uint32_t constCount, const uint32_t* constTextLen,
                               uint32_t x, const _SIE_Value* node) {
  if (!(state[x] & ie_state::kValid) || node->data == nullptr) return {};
  return {node->data, x < constCount ? constTextLen[x] : node->value};
}

// A step takes 24 bytes: the constant a fused comparison holds fits in what alignment leaves.
static_assert(sizeof(CDinProgram::Op) == 24);

static_assert(offsetof(_SIE_Value, value) == offsetof(_SIE_Value, kind) + 4);
static_assert(offsetof(_SIE_Value, flags) == 8 && offsetof(_SIE_Value, key) == 16 &&
              offsetof(_SIE_Value, value) == 24 && offsetof(_SIE_Value, data) == 32 &&
              offsetof(_SIE_Value, next) == 40 && sizeof(_SIE_Value) == 48);

// A number value of n bits at `begin`: the whole node in six word stores, where writing the fields
// one by one after clearing the node takes a dozen. `keyKind` is the key with the number kind above
// it, as the two fields lie in the node.
VM_INLINE inline void WriteNumber(_SIE_Value* node, uint64_t begin, uint32_t n, uint64_t flags,
                                  uint64_t keyKind, uint32_t value) {
  char* const at = reinterpret_cast<char*>(node);
  const uint64_t bits = uint32_t(begin) | uint64_t(uint32_t(begin + n) - 1) << 32;
  const uint64_t number = value;
  const uint64_t none = 0;
  std::memcpy(at, &bits, 8);
  std::memcpy(at + 8, &flags, 8);  // and instance 0
  std::memcpy(at + 16, &keyKind, 8);
  std::memcpy(at + 24, &number, 8);
  std::memcpy(at + 32, &none, 8);  // data
  std::memcpy(at + 40, &none, 8);  // next
}

// A value of n bits at `begin` of more than 32 bits, which keeps no number: as WriteNumber, with the
// key and the long kind stored apart (the kind from the instruction itself).
VM_INLINE inline void WriteLong(_SIE_Value* node, uint64_t begin, uint32_t n, uint64_t flags, uint32_t key) {
  char* const at = reinterpret_cast<char*>(node);
  const uint64_t bits = uint32_t(begin) | uint64_t(uint32_t(begin + n) - 1) << 32;
  const int32_t kind = IE_KIND_LONG;
  const uint64_t none = 0;
  std::memcpy(at, &bits, 8);
  std::memcpy(at + 8, &flags, 8);  // and instance 0
  std::memcpy(at + 16, &key, 4);
  std::memcpy(at + 20, &kind, 4);
  std::memcpy(at + 24, &none, 8);  // value
  std::memcpy(at + 32, &none, 8);  // data
  std::memcpy(at + 40, &none, 8);  // next
}

// Two words of a value node written with one 16-byte store.
using Pair = uint64_t __attribute__((vector_size(16)));

// The bit ranges of a block's fields, two at a time: their sums with the block's position pair
// in one vector register, each half written as its node's bit range.
#if defined(__SSE2__)
using RangePair = __m128i;
// Both halves of both ranges the position: one broadcast of its 32 bits.
VM_INLINE inline RangePair PosPairs(uint32_t pos) { return _mm_set1_epi32(int32_t(pos)); }
VM_INLINE inline RangePair SumRanges(const uint64_t* ranges, RangePair posPairs) {
  return _mm_add_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ranges)), posPairs);
}
VM_INLINE inline uint64_t RangeOf(RangePair sums, int half) { return uint64_t(sums[half]); }
// A number node's words from its flags to its kind: flags and instance 0, the key with the
// number kind above it: the key interleaved with the kind (one instruction with the constant in
// memory), then moved up into place.
VM_INLINE inline Pair NumberMiddle(uint32_t key) {
  const __m128i kind = _mm_set_epi32(0, 0, 0, IE_KIND_NUMBER);
  return Pair(_mm_slli_si128(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(key)), kind), 8));
}
#else
struct RangePair {
  uint64_t sum[2];
};
VM_INLINE inline RangePair PosPairs(uint32_t pos) {
  return {{uint64_t(pos) << 32 | pos, uint64_t(pos) << 32 | pos}};
}
VM_INLINE inline RangePair SumRanges(const uint64_t* ranges, RangePair posPairs) {
  return {{ranges[0] + posPairs.sum[0], ranges[1] + posPairs.sum[1]}};
}
VM_INLINE inline uint64_t RangeOf(RangePair sums, int half) { return sums.sum[half]; }
VM_INLINE inline Pair NumberMiddle(uint32_t key) {
  return Pair{0, key | uint64_t(uint32_t(IE_KIND_NUMBER)) << 32};
}
#endif

// The per-IE bytes of the sixteen IEs from a block's first one on: which of them are present,
// as bits from the first on, and the bytes with a block's marks joined, stored back.
#if defined(__SSE2__)
using StateBytes = __m128i;
VM_INLINE inline StateBytes LoadStateBytes(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
using ie_state::PresentBits;
VM_INLINE inline void StoreMarked(uint8_t* at, StateBytes bytes, const uint64_t* marks) {
  const __m128i marked = _mm_or_si128(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(marks)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), marked);
}
#else
struct StateBytes {
  uint64_t word[2];
};
VM_INLINE inline StateBytes LoadStateBytes(const uint8_t* at) {
  StateBytes bytes;
  std::memcpy(bytes.word, at, 16);
  return bytes;
}
VM_INLINE inline uint32_t PresentBits(StateBytes bytes) {
  const auto* const at = reinterpret_cast<const uint8_t*>(bytes.word);
  return ie_state::PresentByte(at) | uint32_t(ie_state::PresentByte(at + 8)) << 8;
}
VM_INLINE inline void StoreMarked(uint8_t* at, StateBytes bytes, const uint64_t* marks) {
  const uint64_t marked[2] = {bytes.word[0] | marks[0], bytes.word[1] | marks[1]};
  std::memcpy(at, marked, 16);
}
#endif

// Where a name's labels starting at byte i of the frame end: after its zero length or its pointer's
// two bytes, or past the frame's size where the frame ends first.
VM_INLINE inline uint64_t NameEnd(const uint8_t* bytes, uint64_t size, uint64_t i) {
  while (i < size) {
    const uint8_t len = bytes[i];
    if (len >= 64) return i + 2;
    if (len == 0) return i + 1;
    i += uint64_t(len) + 1;
  }
  return i;
}

// A most significant bit first field of a block whose first byte is `base`: one load of the eight
// bytes that end with its last byte, shifted and cut as the load laid it out.
template <typename Read>  // CDinProgram::BlockRead, which only the machine may name
VM_INLINE inline uint64_t BlockWord(const uint8_t* base, const Read& r) {
  uint64_t word;
  std::memcpy(&word, base + r.byte, 8);
  return __builtin_bswap64(word);
}
template <typename Read>
VM_INLINE inline uint32_t BlockCut(uint64_t word, const Read& r) {
  return uint32_t(word >> r.shift) & r.mask;
}
template <typename Read>
VM_INLINE inline uint32_t BlockValue(const uint8_t* base, const Read& r) {
  return BlockCut(BlockWord(base, r), r);
}

// The 64 bits from bit `bit` of the frame on, with one load of the eight bytes from its byte on.
VM_INLINE inline uint64_t QuestionWord(const uint8_t* frame, uint64_t bit) {
  uint64_t word;
  std::memcpy(&word, frame + (bit >> 3), 8);
  return __builtin_bswap64(word) << (bit & 7);
}

// A value's node as its begin leaves it, whole: the bits from its begin to the window's end as
// `range` holds them, its key, and nothing else.
VM_INLINE inline void WriteBegun(_SIE_Value* node, uint64_t range, uint32_t key) {
  char* const at = reinterpret_cast<char*>(node);
  const uint64_t keyKind = key;
  const uint64_t none = 0;
  std::memcpy(at, &range, 8);
  std::memcpy(at + 8, &none, 8);  // flags and instance
  std::memcpy(at + 16, &keyKind, 8);
  std::memcpy(at + 24, &none, 8);  // value
  std::memcpy(at + 32, &none, 8);  // data
  std::memcpy(at + 40, &none, 8);  // next
}

// A sum, difference, product or quotient of x with a constant k (for a quotient neither 0 nor -1).
// Products and quotients (a length in words or in bits, to bits or to bytes) are tested first.
VM_INLINE inline uint32_t ConstArithmetic(uint8_t code, uint32_t x, uint32_t k) {
  if (code == OP_IE_MUL) return x * k;
  if (code == OP_IE_DIV) return uint32_t(int32_t(x) / int32_t(k));
  if (code == OP_IE_SUB) return x - k;
  return x + k;
}

// The key of a value with the number kind above it (see WriteNumber).
VM_INLINE inline uint64_t NumberKeyKind(uint32_t key) {
  return key | uint64_t(uint32_t(IE_KIND_NUMBER)) << 32;
}

// The presence bits of `count` words of IEs from word `first` on, from their bytes; the others
// keep the bits they have.
// Two words or more go as pairs: the first, the last (overlapping the first for three words),
// and the ones between, so that two to four words take one test and no loop.
VM_INLINE inline void StorePresence(uint32_t first, uint32_t count, const uint8_t* state, uint8_t* bits) {
  const uint8_t* const from = state + 8 * size_t(first);
  uint8_t* const to = bits + first;
  if (__builtin_expect(count - 2 > 2, 0)) {  // fewer than two words or more than four
    if (count < 2) {
      ie_state::Store(from, count, to);
      return;
    }
    for (uint32_t w = 2; w + 2 < count; w += 2) ie_state::StorePair(from + 8 * size_t(w), to + w);
  }
  ie_state::StorePair(from, to);
  ie_state::StorePair(from + 8 * size_t(count - 2), to + count - 2);
}

// The first layer begin run of a run untouched since the last Reset (h_layer_begin_fresh): the
// keys of nesting depths 1 to 8, and for its begin j the node's words from its flags to its kind
// (flags 0, instance j + 1, key j, kind 0).
alignas(16) constexpr uint32_t kFirstKeys[CPU::kFreshBegins + 1] = {0, 1, 2, 3, 4, 5, 6, 7};
struct alignas(16) FreshMiddle {
  uint64_t flagsInstance;
  uint64_t keyKind;
};
constexpr auto kFreshMiddles = [] {
  std::array<FreshMiddle, CPU::kFreshBegins> m{};
  for (uint32_t j = 0; j < m.size(); ++j) m[j] = {uint64_t(j + 1) << 32, j};
  return m;
}();

// The last turn of a section of questions (see h_comp_name_fields) whose name lies inside the frame
// and whose fields end past the window: the two composites begun to the window's end, the name,
// and the fields up to the one cut short there, as the steps one by one leave them. `at` holds the
// five IEs' slot offsets, `node` the first of the nodes taken, `chained` whether the IEs' current
// nodes are the last turn's, just before `node` (else each IE's current node ends its chain, its
// next word to be written).
// Returns the position after the field cut short.
struct QuestionCut {
  const uint8_t* frame;
  uint64_t frameSize;
  uint64_t pos;    // the record's first bit
  uint64_t named;  // the bit after the name
  uint64_t nameBytes;
  uint32_t firstBits;  // the first field's
  uint64_t windowEnd;
  uint32_t windowEnd32;  // the composites' end bit
  uint32_t key;          // the first composite's
  uint32_t instance;     // the first composite's
};
__attribute__((noinline, cold)) uint64_t WriteQuestionCut(const QuestionCut& q, char* node, bool chained,
                                                          _SIE_Slot* slots, const uint32_t (&at)[5]) {
  const uint64_t second = q.named + q.firstBits;
  const bool firstCut = second > q.windowEnd;
  const uint64_t from = firstCut ? q.named : second;
  const uint64_t count = firstCut ? 4 : 5;
  for (uint64_t n = 0; n < 5; ++n) {
    _SIE_Slot* const slot = SlotAt(slots, at[n]);
    _SIE_Value* const next =
        n < count ? reinterpret_cast<_SIE_Value*>(node + sizeof(_SIE_Value) * n) : nullptr;
    if (chained) {
      // The last turn's nodes: their next words and the slots' current nodes are written here.
      auto* const last = reinterpret_cast<_SIE_Value*>(node - sizeof(_SIE_Value) * (5 - n));
      last->next = next;
      slot->current = last;
    } else {
      slot->current->next = next;
    }
    if (next != nullptr) slot->current = next;
  }
  auto* const x = reinterpret_cast<_SIE_Value*>(node);
  const uint64_t range = uint32_t(q.pos) | uint64_t(q.windowEnd32) << 32;
  WriteBegun(x, range, q.key);
  x->instance = q.instance;
  WriteBegun(x + 1, range, q.instance);
  x[1].instance = q.instance + 1;
  WriteBegun(x + 2, uint32_t(q.pos) | uint64_t(uint32_t(q.named) - 1) << 32, q.instance + 1);
  x[2].kind = IE_KIND_NAME;
  x[2].value = uint32_t(q.nameBytes);
  x[2].data = q.frame + (q.pos >> 3);
  const uint64_t fieldKey = NumberKeyKind(q.instance + 1);
  if (!firstCut)
    WriteNumber(x + 3, q.named, q.firstBits, 0, fieldKey,
                bitreader::ReadMsb(q.frame, q.frameSize, q.named, q.firstBits));
  // The field cut short: the bits up to the window's end.
  const uint64_t take = std::max(from, q.windowEnd) - from;
  WriteNumber(x + count - 1, from, uint32_t(take), IE_FLAG_CUT_SHORT, fieldKey,
              bitreader::ReadMsb(q.frame, q.frameSize, from, unsigned(take)));
  return from + take;
}

// The turn (from 1 on) of a counted loop at which its test first holds: at each turn the counting
// register goes up by one and the test compares x with the bound register (see Holds), which is the
// counting one where `same`, r0 before the first turn. UINT64_MAX where it never holds.
uint64_t TurnsUntilHeld(uint32_t outcomes, uint32_t x, uint32_t r0, bool same) {
  if (!same) return Holds(outcomes, x < r0, x <= r0) ? 1 : UINT64_MAX;
  // An outcome the bound's values reach: below x takes an x above 0, above x one below the top.
  const bool reached = Holds(outcomes, false, true) || (Holds(outcomes, false, false) && x != 0) ||
                       (Holds(outcomes, true, true) && x != UINT32_MAX);
  if (!reached) return UINT64_MAX;
  // The bound's values run in stretches below x, at x and above x (up to where they wrap round).
  uint64_t turn = 1;
  uint32_t r = r0 + 1;
  for (;;) {
    if (r < x) {
      if (Holds(outcomes, false, false)) return turn;
      turn += x - r;
      r = x;
    }
    if (r == x) {
      if (Holds(outcomes, false, true)) return turn;
      ++turn;
      if (++r == 0) continue;
    }
    if (Holds(outcomes, true, true)) return turn;
    turn += (uint64_t(1) << 32) - r;
    r = 0;
  }
}

// How a section's further turns ended (CPU::RunQuestionTurns): the loop test held, the turns left
// the rest to the steps one by one, or the frame ended in the last record (the run ends).
enum QuestionEnd { kQuestionsCounted, kQuestionsLeft, kQuestionsEnded };

__attribute__((noinline, cold)) void ReportUnsupported() { notifier::Show("Not supported yet"); }

}  // namespace

// A section of questions' further turns: what CPU::RunQuestionTurns reads and leaves.
struct CPU::QuestionTurns {
  const CDinProgram::Op* op;  // the question step
  const uint8_t* frame;
  uint64_t frameSize;
  uint64_t windowEnd;
  uint32_t windowEnd32;
  CDecRes* res;
  _SIE_Slot* slots;
  uint32_t* reg;
  uint32_t key;   // the section's: the first composite's key
  uint64_t pos;   // in and out
  uint32_t turn;  // in and out: the counter after the turns done
  bool chained;   // whether the slots' current nodes are the last turn's of one piece of the arena
};

// A node from the result's arena for a value that is then written whole (WriteNumber): not
// cleared first. NULL when the arena is full.
VM_INLINE inline _SIE_Value* CPU::TakeNode(CDecRes* res) {
  constexpr uint64_t kSize = sizeof(_SIE_Value);
  uint8_t* const node = res->m_free;
  // Compared as addresses: one add, and no address computed past the arena's end.
  const uintptr_t next = uintptr_t(node) + kSize;
  if (next > uintptr_t(res->m_end)) return nullptr;
  if (node == nullptr) __builtin_unreachable();  // a laid-out arena
  res->m_free = node + kSize;
  return reinterpret_cast<_SIE_Value*>(node);
}

CPU* CPU::CreateInstance(int workEntries) {
  if (workEntries <= 0) return nullptr;
  // Default-initialised: the member initialisers clear the registers, the nesting stack and the
  // per-IE bytes once (value-initialisation would clear the whole object before them as well).
  auto* cpu = new (std::nothrow) CPU;
  if (cpu == nullptr) return nullptr;
  cpu->m_work.reset(new (std::nothrow) uint32_t[uint32_t(workEntries)]);
  if (!cpu->m_work) {
    delete cpu;
    return nullptr;
  }
  cpu->m_workEntries = uint32_t(workEntries);
  return cpu;
}

CPU::~CPU() = default;

inline int CPU::FinishInline(const RunFrame& run, const uint8_t* state, uint64_t at,
                             _SProtocol_Value* current, const _SIE_Slot* currentSlots, int bits,
                             EndForm form) {
  run.ctxt->bitPos = uint32_t(std::min(at, kMaxPos));
  const CDinProgram* const program = run.program;
  // Constants the program wrote numbers into (the bits-left value) get their laid-out value back.
  // The first of them is kept in the program itself, which saves the loop for most programs.
  // A further instance reads the constants through the first one's nodes (see
  // CDecRes::LayOutMemForProtocolAppend), so the current instance's slots lead to them too.
  const char* const slots = reinterpret_cast<const char*>(currentSlots);
  const auto restore = [slots](const CDinProgram::WrittenConst& written) {
    char* const node =
        reinterpret_cast<char*>(reinterpret_cast<const _SIE_Slot*>(slots + written.slot)->first);
    std::memcpy(node + offsetof(_SIE_Value, kind), written.kindValue, 8);
  };
  // Finish's ends are mostly those of the larger programs (three pairs), the run's own ends those of
  // two pairs.
  const bool three = form == kEndsThreePairs ||
                     (form == kEndsAnyOrThree && program->m_endShort == CDinProgram::kEndThreePairs);
  const bool two =
      form == kEndsTwoPairs || (form != kEndsThreePairs && !three &&
                                __builtin_expect(program->m_endShort == CDinProgram::kEndTwoPairs, 1));
  if (two || three) {
    const uint32_t first = program->m_presence.first, second = program->m_endPair;
    uint8_t* const presenceBits = current->ie_bits;  // once: a byte store may alias the field
    ie_state::StorePair(state + 8 * size_t(first), presenceBits + first);
    ie_state::StorePair(state + 8 * size_t(second), presenceBits + second);
    if (three) {
      const uint32_t middle = program->m_endMiddle;
      ie_state::StorePair(state + 8 * size_t(middle), presenceBits + middle);
    }
    restore(program->m_firstWritten);
    return bits;
  }
  StorePresence(program->m_presence.first, program->m_presence.count, state, current->ie_bits);
  if (program->m_writtenCount == 0) return bits;
  restore(program->m_firstWritten);
  if (__builtin_expect(program->m_writtenCount > 1, 0))
    for (uint32_t i = 1; i < program->m_writtenCount; ++i) restore(program->m_writtenConsts[i]);
  return bits;
}

int CPU::Finish(const RunFrame& run, const uint8_t* state, uint64_t at, _SProtocol_Value* current, int bits) {
  return FinishInline(run, state, at, current, current->slots, bits, kEndsAnyOrThree);
}

_SProtocol_Value* CPU::NextInstance(const RunFrame& run, CDecRes* res, uint32_t pid, uint8_t* state,
                                    _SProtocol_Value* current) {
  _SProtocol_Value* further = res->LayOutMemForProtocolAppend(pid, run.program->m_constCount);
  if (further == nullptr) return nullptr;
  StorePresence(run.program->m_presence.first, run.program->m_presence.count, state, current->ie_bits);
  ie_state::Load(state, (run.program->m_ieCount + 7) / 8, further->ie_bits, run.program->m_constState.data());
  return further;
}

int CPU::Run(CDecCtxt* ctxt, const CDinProgram* program) {
  if (ctxt == nullptr || program == nullptr || ctxt->decRes == nullptr) return DEC_RES_DATA_ENDED;
  const _SDecResRoot* root = ctxt->decRes->m_root;
  if (root == nullptr || ctxt->protocolId >= root->protocolCount ||
      root->headers[ctxt->protocolId].first->ie_count != program->m_ieCount)
    return DEC_RES_DATA_ENDED;
  const uint32_t pid = ctxt->protocolId;
  const bool untouched = ctxt->decRes->Touch(pid);
  if (untouched && program->BeginsFresh()) presence::Set(root->protocolBits, pid);
  return Execute(this, ctxt, program, root->headers[pid].first, untouched);
}

namespace {
// Where the table call of the run loop leaves its handlers' addresses (the same on every call).
std::atomic<const void* const*> g_stepTargets{nullptr};
}  // namespace

const void* const* CPU::StepTargets() {
  CDecCtxt none;  // without a frame (see Execute)
  Execute(nullptr, &none, nullptr, nullptr, false);
  return g_stepTargets.load(std::memory_order_relaxed);
}

// g++ could otherwise clone the function for the table call, whose label addresses would then
// be another copy's (clang does not clone such a function).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((noclone))
#endif
int CPU::Execute(CPU* self, CDecCtxt* ctxt, const CDinProgram* program, _SProtocol_Value* first, bool untouched) {
  // Threaded dispatch: every handler jumps straight to the next one, at the address the program
  // keeps in each step (CDinProgram::Op::target), so that each handler's indirect jump is
  // predicted on its own. The order is cpu_handler's.
  static const void* const kHandlers[] = {
#define HANDLER(name, label) &&label,
#include "cpu_handlers.def"
  };
  static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == cpu_handler::kCount);
  const uint8_t* frame = ctxt->frameBytes;
  uint64_t frameSize = ctxt->frameLength;
  if (__builtin_expect(frame == nullptr, 0)) {
    // The table call (StepTargets) comes with a context without a frame and no machine: it is told
    // apart only there, which spares every run the test.
    if (self == nullptr) {
      g_stepTargets.store(kHandlers, std::memory_order_relaxed);
      return 0;
    }
    frameSize = 0;
  }
  // The callers have checked the context, its result and the protocol's instance (Run at every
  // call, a protocol's decode once per result), and marked the protocol touched.
  CDecRes* res = ctxt->decRes;

  // The window as the context gives it, cut to the frame's bytes so that no read reaches past them.
  uint64_t windowEnd = std::min<uint64_t>(uint64_t(ctxt->startBit) + ctxt->bitLength, frameSize * 8);

  // What the loop needs only now and then stays in memory, which leaves the registers to the
  // state every step uses (the instruction, the position, the result, the current slots).
  RunFrame cold;
  cold.ctxt = ctxt;
  cold.program = program;
  cold.code = program->m_ops.data();
  cold.res = res;
  cold.windowEnd32 = uint32_t(std::min<uint64_t>(windowEnd, kMaxPos));
  // (pos >> 3) + 8 <= frameSize holds for every pos below 8 * frameSize - 56 (negative for a
  // frame of fewer than seven bytes).
  cold.wordReadEnd = std::min<int64_t>(int64_t(windowEnd), int64_t(frameSize) * 8 - 56);
  // The loop budget is counted from the run's first jump back on (see VM_LOOP_BACK).
  cold.loopBudget = 0;

  // Fixed for the run, so that the compiler can address them through the machine rather than
  // hold them in registers. The registers are named as the machine's array, not through a pointer
  // of their own: they are then reached from the machine, which the loop holds anyway, rather than
  // through one more value that the whole loop keeps.
  uint8_t* const state = self->m_state;
  uint32_t(&reg)[kRegisterCount] = self->m_registers;
  uint64_t pos = ctxt->bitPos;
  int acc = 0;
  cold.top = 0;
  // The top entry of the nesting stack (its key), rather than the depth: a begin's key is one load.
  uint32_t* nest = self->m_nesting;
  cold.counter = 0;

  // Registers a program uses start at zero in every run, so no value leaks from an earlier
  // frame or protocol into this one. They are cleared four at a time (the register file is a
  // whole number of fours; the few past the program's own are not its to read).
  // The first four are cleared whether the program uses them or not, which saves the loop for most.
  static_assert(kRegisterCount % 4 == 0);
  std::memset(reg, 0, 16);

  cold.inst = first;
  _SIE_Slot* slots = cold.inst->slots;
  const CDinProgram::Op* op = cold.code;
  uint32_t operand = 0;  // the IE value a step hands to the one it continues with
  // A small protocol's bytes are copied as the pairs of words its IEs take (the constants' bytes
  // hold at least kEntryPairs of them), and its registers are the first four, which saves the call
  // and the loop.
  {
    const uint8_t* const entry = program->m_entryFixed;
    const auto pair = [&](uint32_t i) { std::memcpy(state + 16 * i, entry + 16 * i, 16); };
    switch (__builtin_expect(untouched, 1) ? program->m_entryPairs : 0) {
      case 8:
        pair(7);
        [[fallthrough]];
      case 7:
        pair(6);
        [[fallthrough]];
      case 6:
        pair(5);
        [[fallthrough]];
      case 5:
        pair(4);
        [[fallthrough]];
      case 4:
        pair(3);
        [[fallthrough]];
      case 3:
        pair(2);
        [[fallthrough]];
      case 2:
        pair(1);
        [[fallthrough]];
      case 1:
        pair(0);
        break;
      case 0: {
        for (uint32_t r = 4; r < program->m_registerCount; r += 4) std::memset(reg + r, 0, 16);
        // One byte per IE of the current instance (see m_state); whole words of eight.
        const uint32_t stateWords = (program->m_ieCount + 7) / 8;
        if (untouched) {
          std::memcpy(state, program->m_entryState.data(), size_t(stateWords) * 8);
          break;
        }
        ie_state::Load(state, stateWords, cold.inst->ie_bits, program->m_constState.data());
        // The fresh layer begin is only for runs the protocol starts untouched (and only the
        // program's first step, which no jump leads to).
        if (op->handler == cpu_handler::kLayerBeginFresh) goto h_layer_begin_run;
        break;
      }
      default:
        __builtin_unreachable();
    }
  }

// Around a call, the loop's state goes to memory and comes back, so that none of it lives across
// the call: it may then stay in registers that a call does not keep.
#define VM_SPILL()                       \
  do {                                   \
    self->m_spill.op = op;               \
    self->m_spill.pos = pos;             \
    self->m_spill.windowEnd = windowEnd; \
    self->m_spill.frameSize = frameSize; \
    self->m_spill.frame = frame;         \
    self->m_spill.slots = slots;         \
    self->m_spill.acc = acc;             \
    self->m_spill.nest = nest;           \
  } while (0)
#define VM_RELOAD()                      \
  do {                                   \
    op = self->m_spill.op;               \
    pos = self->m_spill.pos;             \
    windowEnd = self->m_spill.windowEnd; \
    frameSize = self->m_spill.frameSize; \
    frame = self->m_spill.frame;         \
    slots = self->m_spill.slots;         \
    acc = self->m_spill.acc;             \
    nest = self->m_spill.nest;           \
  } while (0)
// The end of a run with the given result bits.
#define VM_FINISH(bits) return Finish(cold, state, pos, cold.inst, (bits))
#define VM_BITS_LEFT() (int64_t(windowEnd) - int64_t(pos))
// The nesting stack's top entry at its full depth: at a fixed distance from the machine, which the
// loop holds anyway.
#define VM_NESTING_FULL() (self->m_nesting + kNestingDepth)
#define VM_VALUE(x) ValueOf(state, slots, (x))
// A value begin (opcodes 6, 7, 8) of IE a; b names the skip set of opcode 8.
#define VM_BEGIN_VALUE(opcode, a_, b_)                \
  do {                                                \
    _SIE_Value* node;                                 \
    VM_BEGIN_NODE(node, opcode, a_, b_, true, false); \
  } while (0)
// The same into `node`, which the caller declares: the step after it may go on with the node. Without
// `withEnd` the node's end bit is left to that step. `repeated` tells that the IE usually has a value
// already (a field of a structure repeated), which lays out the code for that case.
#define VM_BEGIN_NODE(node, opcode, a_, b_, withEnd, repeated)                                             \
  do {                                                                                                     \
    const uint32_t a = (a_);                                                                               \
    if (__builtin_expect(state[a] & ie_state::kPresent, (repeated))) {                                     \
      node = cold.res->AllocValue();                                                                       \
      if (node == nullptr) VM_FINISH(acc | DEC_RES_ARENA_FULL);                                            \
      slots[a].current->next = node;                                                                       \
      slots[a].current = node;                                                                             \
    } else {                                                                                               \
      node = slots[a].first;                                                                               \
      std::memset(static_cast<void*>(node), 0, sizeof(_SIE_Value));                                        \
      slots[a].current = node;                                                                             \
    }                                                                                                      \
    state[a] = ie_state::kPresent | ie_state::kValid;                                                      \
    if ((opcode) == OP_IE_BEGIN_SKIP) {                                                                    \
      const uint32_t b = (b_);                                                                             \
      const Bytes set = BytesOf(state, cold.program->m_constCount, cold.program->m_constTextLen.data(), b, \
                                slots[b].first);                                                           \
      if (set.size != 0) {                                                                                 \
        VM_SPILL();                                                                                        \
        const uint64_t skipped = SkipSet(frame, frameSize, pos, set.data, set.size);                       \
        VM_RELOAD();                                                                                       \
        pos = skipped;                                                                                     \
        node = slots[a].current;                                                                           \
      }                                                                                                    \
    }                                                                                                      \
    node->begin_bit = uint32_t(pos);                                                                       \
    if (withEnd) node->end_bit = cold.windowEnd32;                                                         \
    node->key = *nest;                                                                                     \
    if ((opcode) == OP_COMP_BEGIN) {                                                                       \
      if (nest == VM_NESTING_FULL()) VM_FINISH(acc | DEC_RES_DATA_ENDED);                                  \
      *++nest = cold.counter;                                                                              \
      node->instance = cold.counter++;                                                                     \
    }                                                                                                      \
  } while (0)
// A bit read of n bits into IE a (opcodes 12, 13, 91, 92). The only step that sets a result bit
// and may go on: a read cut short leaves the position at the window's end, or where it was past
// it, and no step moves the position back, so that with a result bit set no bits are left (the
// fast reads' bound tests take that case to the general steps).
#define VM_READ_BITS(a_, n_, lsb_, emptyIsAbsent_)                                            \
  do {                                                                                        \
    const uint32_t a = (a_);                                                                  \
    const int32_t n = (n_);                                                                   \
    const bool lsb = (lsb_);                                                                  \
    _SIE_Value* node = Touch(state, slots, a);                                                \
    /* An empty first value leaves the IE absent; an empty later value stays in its chain. */ \
    if (n == 0 && (emptyIsAbsent_) && slots[a].current == slots[a].first)                     \
      state[a] &= uint8_t(~ie_state::kPresent);                                               \
    const int64_t left = VM_BITS_LEFT();                                                      \
    uint64_t take;                                                                            \
    if (n < 0 || int64_t(n) > left) {                                                         \
      node->flags |= IE_FLAG_CUT_SHORT;                                                       \
      acc |= DEC_RES_DATA_ENDED;                                                              \
      take = left > 0 ? uint64_t(left) : 0;                                                   \
    } else {                                                                                  \
      take = uint64_t(n);                                                                     \
    }                                                                                         \
    if (take > 32) {                                                                          \
      node->kind = IE_KIND_LONG;                                                              \
    } else {                                                                                  \
      node->kind = IE_KIND_NUMBER;                                                            \
      node->value = lsb ? bitreader::ReadLsb(frame, frameSize, pos, unsigned(take))           \
                        : bitreader::ReadMsb(frame, frameSize, pos, unsigned(take));          \
      node->data = nullptr;                                                                   \
    }                                                                                         \
    pos += take;                                                                              \
    node->end_bit = uint32_t(pos) - 1;                                                        \
    if (lsb) node->flags |= IE_FLAG_LSB;                                                      \
  } while (0)

#define VM_DISPATCH()  \
  do {                 \
    goto * op->target; \
  } while (0)
#define VM_NEXT()  \
  do {             \
    ++op;          \
    VM_DISPATCH(); \
  } while (0)
#define VM_FAULT() VM_FINISH(acc | DEC_RES_DATA_ENDED)
// The payload mark at op of the value the step before it has just read (so it is this frame's).
#define VM_MARK_READ()                                                    \
  do {                                                                    \
    if (!cold.ctxt->payload.set) {                                        \
      const _SIE_Value* node = slots[op->a].current;                      \
      cold.ctxt->payload.beginBit = node->begin_bit;                      \
      cold.ctxt->payload.bitLength = node->end_bit - node->begin_bit + 1; \
      cold.ctxt->payload.set = 1;                                         \
    }                                                                     \
    VM_NEXT();                                                            \
  } while (0)
// The work stack is reached through the machine (one load, as from the run frame), which saves
// copying its address into the frame at every run's entry.
#define VM_PUSH(v)                                   \
  do {                                               \
    if (cold.top == self->m_workEntries) VM_FAULT(); \
    self->m_work[cold.top++] = (v);                  \
  } while (0)
#define VM_NEED(n) \
  if (cold.top < (n)) VM_FAULT()
// A jump back: the run ends when it loops without the position moving for too long. Until the
// run's first jump back the count stands as at its entry (most runs never jump back): the
// position the run started from, which the context keeps until the run ends, and the whole budget.
#define VM_LOOP_BACK()                   \
  do {                                   \
    if (cold.loopBudget == 0) {          \
      cold.loopPos = cold.ctxt->bitPos;  \
      cold.loopBudget = kLoopBudget;     \
    }                                    \
    if (pos != cold.loopPos) {           \
      cold.loopPos = pos;                \
      cold.loopBudget = kLoopBudget;     \
    } else if (--cold.loopBudget == 0) { \
      VM_FAULT();                        \
    }                                    \
  } while (0)
// The step `bytes` bytes on from this one (behind it where negative as a signed 32-bit number):
// where the load keeps a target as a byte offset.
#define VM_STEP_AT(bytes) \
  reinterpret_cast<const CDinProgram::Op*>(reinterpret_cast<const char*>(op) + int32_t(bytes))
#define VM_JUMP(target)                                  \
  do {                                                   \
    const CDinProgram::Op* dest_ = cold.code + (target); \
    if (dest_ <= op) VM_LOOP_BACK();                     \
    op = dest_;                                          \
    VM_DISPATCH();                                       \
  } while (0)
// Stop rule: after a read or an end, a non-zero result ends the run unless a payload mark follows.
#define VM_STOP_RULE() \
  if (acc != 0 && op[1].code != OP_MARK_PAYLOAD) VM_FINISH(acc)
// A composite's end: its last bit, its kind and bit order, then the stop rule.
#define VM_END_COMPOSITE()                                       \
  do {                                                           \
    if (nest == self->m_nesting) VM_FAULT();                     \
    --nest;                                                      \
    _SIE_Value* node = Touch(state, slots, op->a);               \
    node->end_bit = uint32_t(pos) - 1;                           \
    node->kind = IE_KIND_COMPOSITE;                              \
    if (op->code == OP_COMP_END_LSB) node->flags |= IE_FLAG_LSB; \
    VM_STOP_RULE();                                              \
  } while (0)

  VM_DISPATCH();

h_stop:
  VM_FINISH(acc);
h_nop:
  VM_NEXT();

h_layer_begin : {
  if (presence::Test(cold.res->m_root->protocolBits, cold.ctxt->protocolId)) {
    VM_SPILL();
    _SProtocol_Value* further = NextInstance(cold, cold.res, cold.ctxt->protocolId, state, cold.inst);
    VM_RELOAD();
    if (further == nullptr) VM_FINISH(acc | DEC_RES_ARENA_FULL);
    cold.inst = further;
    slots = further->slots;
  } else {
    // The protocol is not present yet, so no layer begin of this run has moved on from the
    // first instance.
    cold.inst->flags = 0;
    cold.inst->next = nullptr;
    presence::Set(cold.res->m_root->protocolBits, cold.ctxt->protocolId);
  }
  cold.inst->begin_bit = uint32_t(pos);
  if (nest == VM_NESTING_FULL()) VM_FAULT();
  *++nest = cold.counter;
  cold.inst->instance = cold.counter++;
  ++op;
  // The layer's first composites usually follow.
  if (op->handler == cpu_handler::kCompBeginRun) goto h_comp_begin_run;
  VM_DISPATCH();
}
// The program's first step, which no jump leads to, with the c composite begins after it: the
// nesting depth and the instance counter start at 0 there, so every begin's key and instance are
// known, and each node is written whole. Another instance of the protocol, or a composite with a
// value already, takes the general steps from there on.
h_layer_begin_run : {
  VM_RARE();
  if (presence::Test(cold.res->m_root->protocolBits, cold.ctxt->protocolId)) goto h_layer_begin;
  _SProtocol_Value* const inst = cold.inst;  // the first instance: no step has moved on from it
  inst->begin_bit = uint32_t(pos);
  std::memset(&inst->flags, 0, 8);  // and instance 0
  inst->next = nullptr;
  presence::Set(cold.res->m_root->protocolBits, cold.ctxt->protocolId);
  self->m_nesting[1] = 0;
  const uint64_t range = uint32_t(pos) | uint64_t(cold.windowEnd32) << 32;
  const Pair none = {0, 0};
  const uint64_t zero = 0;
  const uint32_t begins = op->c;
  uint32_t j = 0;  // the begins done, and the key of the next one
  ++op;
  do {
    const uint32_t a = op->a;
    if (state[a] & ie_state::kPresent) break;
    _SIE_Value* const node = slots[a].first;
    slots[a].current = node;
    state[a] = ie_state::kPresent | ie_state::kValid;
    // Begin and end bits, flags 0 and instance j + 1, the key j with kind 0, no value.
    const uint64_t instance = uint64_t(j + 1) << 32;
    const uint64_t key = j;
    char* const at = reinterpret_cast<char*>(node);
    std::memcpy(at, &range, 8);
    std::memcpy(at + 8, &instance, 8);
    std::memcpy(at + 16, &key, 8);
    std::memcpy(at + 24, &none, 16);
    std::memcpy(at + 40, &zero, 8);
    self->m_nesting[j + 2] = j + 1;
    ++op;
  } while (++j != begins);
  nest = self->m_nesting + j + 1;
  cold.counter = j + 1;
  if (j != begins) goto h_comp_begin_run;  // the begins left, one by one
  // A header's fields usually follow.
  if (op->handler == cpu_handler::kFixedBlock) goto h_fixed_block;
  VM_DISPATCH();
}
// The same for composites the load found distinct variables, in a run of a protocol untouched
// since the last Reset (the run's entry takes any other run to h_layer_begin_run): the protocol
// is not present yet, none of them has a value, and the bytes the run started from mark them
// begun already.
h_layer_begin_fresh : {
  _SProtocol_Value* const inst = cold.inst;
  inst->begin_bit = uint32_t(pos);
  std::memset(&inst->flags, 0, 8);  // and instance 0
  inst->next = nullptr;
  // The caller has set the protocol's presence bit (CDinProgram::BeginsFresh).
  const uint64_t range = uint32_t(pos) | uint64_t(cold.windowEnd32) << 32;
  Pair none = {0, 0};
#if defined(__x86_64__)
  asm("" : "+x"(none));  // kept in a register rather than made again for every begin
#endif
  const uint64_t zero = 0;
  const uint32_t begins = op->c;
  // The keys of depths 1 to 8, of which the layer and its begins use 1 + begins (the rest is
  // never read before a begin writes it).
  std::memcpy(&self->m_nesting[1], kFirstKeys, sizeof kFirstKeys);
  const CDinProgram::Op* const last = op + 1 + begins;
  const FreshMiddle* middle = kFreshMiddles.data();
  for (const CDinProgram::Op* b = op + 1; b != last; ++b) {
    _SIE_Slot* const slot = SlotAt(slots, b->k);
    _SIE_Value* const node = slot->first;
    slot->current = node;
    char* const at = reinterpret_cast<char*>(node);
    std::memcpy(at, &range, 8);
    std::memcpy(at + 8, middle, 16);
    std::memcpy(at + 24, &none, 16);
    std::memcpy(at + 40, &zero, 8);
    ++middle;
  }
  op = last;
  nest = self->m_nesting + begins + 1;
  cold.counter = begins + 1;
  if (op->handler == cpu_handler::kFixedBlock) goto h_fixed_block;
  VM_DISPATCH();
}
h_layer_end:
  VM_RARE();
  if (nest == self->m_nesting) VM_FAULT();
  --nest;
  presence::Set(cold.res->m_root->protocolBits, cold.ctxt->protocolId);
  cold.inst->end_bit = uint32_t(pos) - 1;
  if (op->code == OP_LAYER_END_LSB) cold.inst->flags |= PROTOCOL_FLAG_LSB;
  VM_STOP_RULE();
  ++op;
  // The program's end usually follows.
  if (op->handler == cpu_handler::kStop) return FinishInline(cold, state, pos, cold.inst, slots, acc);
  VM_DISPATCH();

h_begin : {
  VM_RARE();
  VM_BEGIN_VALUE(op->code, op->a, op->b);
  VM_NEXT();
}
h_begin_terminal : {
  VM_RARE();
  VM_BEGIN_VALUE(OP_IE_BEGIN, op->a, 0);
  VM_NEXT();
}
// A value begin whose node the read after the steps computing its size writes whole
// (h_read_sized_mark_begun): none of those steps uses the IE or ends the run, which on a work stack
// of fewer than two entries an IE less arithmetic may, and a value the IE has already takes the
// general begin. The size is computed here, as d says, and the read runs at once.
h_begin_sized : {
  const uint32_t a = op->a;
  const uint32_t sizedBy = op->d;
  if (__builtin_expect((state[a] & ie_state::kPresent) ||
                           (sizedBy <= CDinProgram::kSizedByBegunLess && self->m_workEntries < 2),
                       0))
    goto h_begin_terminal;
  slots[a].current = slots[a].first;
  state[a] = ie_state::kPresent | ie_state::kValid;
  ++op;
  if (sizedBy == CDinProgram::kSizedByBegunLess) {
    // Values certainly begun in the instance have nodes of this run's.
    operand =
        slots[op->a].current->value - ConstArithmetic(op[1].code, slots[op[1].a].current->value, op[1].k);
    op += 3;  // the arithmetic and the difference
  } else if (sizedBy == CDinProgram::kSizedByIeLess) {
    operand = VM_VALUE(op->a) - ConstArithmetic(op[1].code, VM_VALUE(op[1].a), op[1].k);
    op += 3;
  } else {
    if (sizedBy == CDinProgram::kSizedByBitsLeft) {
      operand = uint32_t(VM_BITS_LEFT());
      slots[3].current->value = operand;  // a constant (h_ie3_bits_left_const)
      ++op;
    } else if (sizedBy == CDinProgram::kSizedByBegunConst) {
      operand = slots[op->a].current->value;
    } else {
      operand = VM_VALUE(op->a);
    }
    operand = ConstArithmetic(op->code, operand, op->k);
    ++op;
  }
  goto h_read_sized_mark_begun;
}
h_comp_begin : {
  VM_BEGIN_VALUE(OP_COMP_BEGIN, op->a, 0);
  VM_NEXT();
}
h_begin_read_fixed : {
  VM_BEGIN_VALUE(OP_IE_BEGIN, op->a, 0);
  VM_READ_BITS(op->a, int32_t(op->c), op->code == OP_READ_LSB, true);
  ++op;  // the read this step has done
  VM_STOP_RULE();
  VM_NEXT();
}
// The common case of a fixed-size number (1 to 32 bits) with the bits there, the eight bytes from
// its first byte on inside the frame and no result bit set: the node is written in one go, with
// the value from one load, and consecutive such steps (a header's fields) run without a dispatch
// between them. Anything else takes the general step above, which gives the same result (the
// frame's last bytes there: their byte by byte read would otherwise hold registers in this step).
h_begin_read_bits:
  for (;;) {
    const uint32_t a = op->a;
    const uint32_t n = op->c;
    // A result bit set leaves the position at the window's end or past it (see VM_READ_BITS), so
    // that the bound test alone sends such a read to the general step.
    if (int64_t(pos + n) > cold.wordReadEnd) goto h_begin_read_fixed;
    _SIE_Value* node;
    if (state[a] & ie_state::kPresent) {
      // A further value of the IE in this instance goes at the end of its chain.
      node = TakeNode(cold.res);
      if (node == nullptr) goto h_begin_read_fixed;
      slots[a].current->next = node;
    } else {
      node = slots[a].first;
    }
    slots[a].current = node;
    state[a] = ie_state::kPresent | ie_state::kValid;
    const bool lsb = op->code == OP_READ_LSB;
    if (n == 0) __builtin_unreachable();  // the load makes the step for 1 to 32 bits only
    const uint32_t value =
        lsb ? bitreader::ReadLsbWithSlack(frame, pos, n) : bitreader::ReadMsbWithSlack(frame, pos, n);
    WriteNumber(node, pos, n, lsb ? IE_FLAG_LSB : 0, NumberKeyKind(*nest), value);
    pos += op->c;  // n, read again rather than kept in a register
    op += 2;       // the begin and the read this step has done
    // A comparison of the value just read usually follows: it needs no look-up.
    if (op[-2].d != 0) {
      op = VM_STEP_AT(value - op->c <= op->k ? op->d : op->b);
      VM_DISPATCH();
    }
    if (op->handler == cpu_handler::kBeginReadBits) continue;
    VM_DISPATCH();
  }
// The same for a fixed size of more than 32 bits (an address): the node keeps no number, its
// value stays 0 as the begin cleared it.
h_begin_read_long : {
  const uint32_t a = op->a;
  const uint32_t n = op->c;
  if (int64_t(n) > VM_BITS_LEFT()) goto h_begin_read_fixed;  // also with a result bit set
  _SIE_Value* node;
  if (state[a] & ie_state::kPresent) {
    node = TakeNode(cold.res);
    if (node == nullptr) goto h_begin_read_fixed;
    slots[a].current->next = node;
  } else {
    node = slots[a].first;
  }
  slots[a].current = node;
  state[a] = ie_state::kPresent | ie_state::kValid;
  WriteLong(node, pos, n, op->k, *nest);  // k: the flags, as the load set them
  pos += n;
  op += 2;
  VM_DISPATCH();
}
// A field's value into `node`, whole, with its bit range.
#define VM_BLOCK_WRITE(value_, range, node)         \
  do {                                              \
    const uint64_t range_ = (range);                \
    const uint64_t value = (value_);                \
    char* const at = reinterpret_cast<char*>(node); \
    std::memcpy(at, &range_, 8);                    \
    std::memcpy(at + 8, &middle, 16);               \
    std::memcpy(at + 24, &value, 8);                \
    std::memcpy(at + 32, &none, 16);                \
  } while (0)
// A field of a block into its IE's first node, which it takes as the current one: read r's value,
// half h of a pair whose bit ranges are summed in `sums`. `firsts` and `currents` are the
// addresses of the first slot's two pointers, which the slot's offset indexes.
#define VM_BLOCK_NODE(r, value, sums, h)                  \
  do {                                                    \
    _SIE_Value* node;                                     \
    std::memcpy(&node, firsts + (r).slot, sizeof node);   \
    std::memcpy(currents + (r).slot, &node, sizeof node); \
    VM_BLOCK_WRITE(value, RangeOf(sums, h), node);        \
  } while (0)
#define VM_BLOCK_PAIR(q)                                                 \
  do {                                                                   \
    const RangePair sums_ = SumRanges((q).range, posPairs);              \
    VM_BLOCK_NODE((q).read[0], BlockValue(base, (q).read[0]), sums_, 0); \
    VM_BLOCK_NODE((q).read[1], BlockValue(base, (q).read[1]), sums_, 1); \
  } while (0)
// The same for a field whose slot lies at `at`, an address the straight-line code fixes.
#define VM_BLOCK_NODE_AT(at, value, sums, h)                              \
  do {                                                                    \
    _SIE_Value* node;                                                     \
    std::memcpy(&node, (at) + offsetof(_SIE_Slot, first), sizeof node);   \
    std::memcpy((at) + offsetof(_SIE_Slot, current), &node, sizeof node); \
    VM_BLOCK_WRITE(value, RangeOf(sums, h), node);                        \
  } while (0)
// Pair m from the end whose two fields lie in the eight bytes of the second's load, `word`: one
// load for both. Its fields' IEs are those m * 2 - 1 and m * 2 - 2 before the block's last, whose
// slot lies `tailSlot` bytes into the slots.
#define VM_BLOCK_PAIR_IN(m, word)                                                                         \
  do {                                                                                                    \
    const CDinProgram::BlockPair& q_ = last[-m];                                                          \
    const RangePair sums_ = SumRanges(q_.range, posPairs);                                                \
    char* const slots_ = reinterpret_cast<char*>(slots);                                                  \
    VM_BLOCK_NODE_AT(slots_ + (tailSlot - (2 * m - 1) * sizeof(_SIE_Slot)), BlockCut((word), q_.read[0]), \
                     sums_, 0);                                                                           \
    VM_BLOCK_NODE_AT(slots_ + (tailSlot - (2 * m - 2) * sizeof(_SIE_Slot)), BlockCut((word), q_.read[1]), \
                     sums_, 1);                                                                           \
  } while (0)
#define VM_BLOCK_PAIR_SHARED(m)                                 \
  do {                                                          \
    const uint64_t word_ = BlockWord(base, last[-(m)].read[1]); \
    VM_BLOCK_PAIR_IN(m, word_);                                 \
  } while (0)
// The second half of a pair alone: the first field of a block of an odd number of them, from its
// own load or from `word`.
#define VM_BLOCK_HALF(q)                                                 \
  do {                                                                   \
    const RangePair sums_ = SumRanges((q).range, posPairs);              \
    VM_BLOCK_NODE((q).read[1], BlockValue(base, (q).read[1]), sums_, 1); \
  } while (0)
#define VM_BLOCK_HALF_IN(q, word)                                        \
  do {                                                                   \
    const RangePair sums_ = SumRanges((q).range, posPairs);              \
    VM_BLOCK_NODE((q).read[1], BlockCut((word), (q).read[1]), sums_, 1); \
  } while (0)
// The odd first field and pair m after it from one load, where the field lies in the pair's
// eight bytes.
#define VM_BLOCK_ODD_WITH_PAIR(m)                               \
  do {                                                          \
    const uint64_t word_ = BlockWord(base, last[-(m)].read[1]); \
    VM_BLOCK_HALF_IN(last[-(m)-1], word_);                      \
    VM_BLOCK_PAIR_IN(m, word_);                                 \
  } while (0)
  // The two block steps share the path for a block none of whose IEs has a value yet; they set
  // what it starts from.
  {
    const CDinProgram::FixedBlock* block;
    const uint8_t* base;  // the block's first byte
    StateBytes bytes;     // the per-IE bytes of the sixteen IEs from its first on
    // A fixed-layout block: the reads above, one after the other, with the window checked once.
  h_fixed_block:
    block = reinterpret_cast<const CDinProgram::FixedBlock*>(reinterpret_cast<const char*>(op) + op->k);
    // The window's end as the 32-bit positions of the nodes hold it: no bit range below wraps.
    if (acc != 0 || pos + block->bits > cold.windowEnd32) goto h_begin_read_bits;
    // Whether every field can be read with one load: the eight bytes that end with its last byte
    // lie inside the frame (never for a block without reads of its own).
    if (pos < block->leadBits) goto h_fixed_block_each;
    // The usual header: most significant bit first, with seven bytes of the frame before it.
    base = frame + (pos >> 3);
    bytes = LoadStateBytes(state + block->firstIe);
    if ((PresentBits(bytes) & block->present) != 0) goto h_fixed_block_again;
    goto h_fixed_block_fresh;
    // A block that runs on over a comparison of one of its fields (a guard): where the comparison,
    // tested on the frame's bits first, leads on to the block's next field, and none of the block's
    // IEs has a value in this instance yet, its fields are read as a block's; otherwise the steps
    // run one by one.
  h_fixed_block_guard:
    block = reinterpret_cast<const CDinProgram::FixedBlock*>(reinterpret_cast<const char*>(op) + op->k);
    if (acc != 0 || pos + block->bits > cold.windowEnd32 || pos < block->leadBits) goto h_begin_read_bits;
    base = frame + (pos >> 3);
    {
      const CDinProgram::BlockRead& r = *reinterpret_cast<const CDinProgram::BlockRead*>(
          reinterpret_cast<const char*>(block->pairs[pos & 7]) + block->guardRead);
      const uint32_t value = BlockValue(base, r);
      if (value - block->guardLow > block->guardSpan) goto h_begin_read_bits;
    }
    bytes = LoadStateBytes(state + block->firstIe);
    if ((PresentBits(bytes) & block->present) != 0) goto h_begin_read_bits;
  h_fixed_block_fresh : {
    // Each field takes its IE's first node.
    StoreMarked(state + block->firstIe, bytes, block->marks);
    const RangePair posPairs = PosPairs(uint32_t(pos));  // below 2^32, as checked above
    const Pair middle = NumberMiddle(*nest);             // flags and instance, key and kind
    Pair none = {0, 0};                                  // data and next
#if defined(__x86_64__)
    asm("" : "+x"(none));  // kept in a register rather than made again for every field
#endif
    // Two registers for the slots, so that each field addresses both pointers of its slot with the
    // offset it loads rather than adding it first.
    const char* const firsts = reinterpret_cast<const char*>(slots);
    char* currents = reinterpret_cast<char*>(slots) + offsetof(_SIE_Slot, current);
#if defined(__x86_64__)
    asm("" : "+r"(currents));
#endif
    // The last field's slot, from which a block of pairs of consecutive IEs finds the others': an
    // offset beside the slots' address, so that each field reaches its slot with one address
    // (base, offset and a fixed distance) rather than adding the two first.
    const size_t tailSlot = block->tailSlot;
    // Straight-line code entered at the block's first field (2 to 16 of them, as the load forms
    // them; the entry is their count less one), pair by pair from the end; one load for each pair
    // where the load found that both its fields lie in the same eight bytes. Each field's load,
    // shift and bit range are the block's for the bit the block starts at within its byte, taken
    // here rather than where the paths join (which would keep them in memory).
    const CDinProgram::BlockPair* const last = block->ends[pos & 7];
    switch (block->entries[pos & 7] & 63) {  // below 64: no test against the table's end
      case 14:
        VM_BLOCK_HALF(last[-8]);
        goto pairs7;
      case 12:
        VM_BLOCK_HALF(last[-7]);
        goto pairs6;
      case 10:
        VM_BLOCK_HALF(last[-6]);
        goto pairs5;
      case 8:
        VM_BLOCK_HALF(last[-5]);
        goto pairs4;
      case 6:
        VM_BLOCK_HALF(last[-4]);
        goto pairs3;
      case 4:
        VM_BLOCK_HALF(last[-3]);
        goto pairs2;
      case 2:
        VM_BLOCK_HALF(last[-2]);
        goto pairs1;
      case 15:
        VM_BLOCK_PAIR(last[-8]);
        [[fallthrough]];
      case 13:
      pairs7:
        VM_BLOCK_PAIR(last[-7]);
        [[fallthrough]];
      case 11:
      pairs6:
        VM_BLOCK_PAIR(last[-6]);
        [[fallthrough]];
      case 9:
      pairs5:
        VM_BLOCK_PAIR(last[-5]);
        [[fallthrough]];
      case 7:
      pairs4:
        VM_BLOCK_PAIR(last[-4]);
        [[fallthrough]];
      case 5:
      pairs3:
        VM_BLOCK_PAIR(last[-3]);
        [[fallthrough]];
      case 3:
      pairs2:
        VM_BLOCK_PAIR(last[-2]);
        [[fallthrough]];
      case 1:
      pairs1:
        VM_BLOCK_PAIR(last[-1]);
        break;
      case 30:
        VM_BLOCK_HALF(last[-8]);
        goto shared7;
      case 28:
        VM_BLOCK_HALF(last[-7]);
        goto shared6;
      case 26:
        VM_BLOCK_HALF(last[-6]);
        goto shared5;
      case 24:
        VM_BLOCK_HALF(last[-5]);
        goto shared4;
      case 22:
        VM_BLOCK_HALF(last[-4]);
        goto shared3;
      case 20:
        VM_BLOCK_HALF(last[-3]);
        goto shared2;
      case 18:
        VM_BLOCK_HALF(last[-2]);
        goto shared1;
      // The odd first field and the pair after it from one load.
      case 62:
        VM_BLOCK_ODD_WITH_PAIR(7);
        goto shared6;
      case 60:
        VM_BLOCK_ODD_WITH_PAIR(6);
        goto shared5;
      case 58:
        VM_BLOCK_ODD_WITH_PAIR(5);
        goto shared4;
      case 56:
        VM_BLOCK_ODD_WITH_PAIR(4);
        goto shared3;
      case 54:
        VM_BLOCK_ODD_WITH_PAIR(3);
        goto shared2;
      case 52:
        VM_BLOCK_ODD_WITH_PAIR(2);
        goto shared1;
      case 50:
        VM_BLOCK_ODD_WITH_PAIR(1);
        break;
      case 31:
      case 63:  // never entered: a table of the whole range needs no test against its end
        VM_BLOCK_PAIR_SHARED(8);
        [[fallthrough]];
      case 29:
      shared7:
        VM_BLOCK_PAIR_SHARED(7);
        [[fallthrough]];
      case 27:
      shared6:
        VM_BLOCK_PAIR_SHARED(6);
        [[fallthrough]];
      case 25:
      shared5:
        VM_BLOCK_PAIR_SHARED(5);
        [[fallthrough]];
      case 23:
      shared4:
        VM_BLOCK_PAIR_SHARED(4);
        [[fallthrough]];
      case 21:
      shared3:
        VM_BLOCK_PAIR_SHARED(3);
        [[fallthrough]];
      case 19:
      shared2:
        VM_BLOCK_PAIR_SHARED(2);
        [[fallthrough]];
      case 17:
      shared1:
        VM_BLOCK_PAIR_SHARED(1);
        break;
      default:
        __builtin_unreachable();
    }
    // The block's bits and step bytes from the record after the pairs, so that the block's own
    // record is not kept in a register through the fields.
    pos += last->range[0];
    op = reinterpret_cast<const CDinProgram::Op*>(reinterpret_cast<const char*>(op) + last->range[1]);
    VM_DISPATCH();
  }
  }
// A block some of whose IEs have a value in this instance already. Field i is at position
// i + odd among the halves of the pairs.
h_fixed_block_again : {
  const CDinProgram::FixedBlock& block =
      *reinterpret_cast<const CDinProgram::FixedBlock*>(reinterpret_cast<const char*>(op) + op->k);
  const CDinProgram::BlockPair* const pairs = block.pairs[pos & 7];
  const uint32_t odd = block.fieldCount % 2;
  const uint32_t end = block.fieldCount + odd;
  const uint8_t* const base = frame + (pos >> 3);
  const uint64_t posPair = pos << 32 | pos;
  const uint32_t presentBits = PresentBits(LoadStateBytes(state + block.firstIe));
  const Pair middle = NumberMiddle(*nest);
  Pair none = {0, 0};
  if ((presentBits & block.present) == block.present && cold.res->Remaining() >= block.nodeBytes) {
    // Every field has a value in this instance already (a structure repeated): each takes a
    // further node at the end of its chain, all from one piece of the arena. Their bytes keep
    // kValid, which a present IE always has.
    CDecRes* const res = cold.res;
    char* node = reinterpret_cast<char*>(res->m_free);
    res->m_free += block.nodeBytes;
#define VM_BLOCK_CHAINED(r, range)                                \
  do {                                                            \
    _SIE_Slot* const slot = SlotAt(slots, (r).slot);              \
    slot->current->next = reinterpret_cast<_SIE_Value*>(node);    \
    slot->current = reinterpret_cast<_SIE_Value*>(node);          \
    VM_BLOCK_WRITE(BlockValue(base, r), posPair + (range), node); \
    node += sizeof(_SIE_Value);                                   \
  } while (0)
    const CDinProgram::BlockPair* q = pairs;
    if (odd) {
      VM_BLOCK_CHAINED(q->read[1], q->range[1]);
      ++q;
    }
    // A block has two fields at least: a pair follows the odd one.
    const CDinProgram::BlockPair* const last =
        reinterpret_cast<const CDinProgram::BlockPair*>(reinterpret_cast<const char*>(pairs) + block.stride);
    do {
      VM_BLOCK_CHAINED(q->read[0], q->range[0]);
      VM_BLOCK_CHAINED(q->read[1], q->range[1]);
    } while (++q != last);
#undef VM_BLOCK_CHAINED
  } else {
    for (uint32_t p = odd;; ++p) {
      const CDinProgram::BlockPair& q = pairs[p / 2];
      const CDinProgram::BlockRead& r = q.read[p % 2];
      _SIE_Slot* const slot = SlotAt(slots, r.slot);
      const uint32_t a = r.a;
      _SIE_Value* node = slot->first;
      if (state[a] & ie_state::kPresent) {
        node = TakeNode(cold.res);
        if (node == nullptr) {
          op += 2 * (p - odd);  // the fields before are done
          pos += uint32_t(q.range[p % 2]);
          goto h_begin_read_bits;
        }
        slot->current->next = node;
      }
      slot->current = node;
      state[a] = ie_state::kPresent | ie_state::kValid;
      VM_BLOCK_WRITE(BlockValue(base, r), posPair + q.range[p % 2], node);
      if (p + 1 == end) break;
    }
  }
  pos += block.bits;
  op = reinterpret_cast<const CDinProgram::Op*>(reinterpret_cast<const char*>(op) + block.opBytes);
  if (op->handler == cpu_handler::kCompEndRunBegun) goto h_comp_end_run_begun;
  VM_DISPATCH();
}
// A block without reads of its own, or too near the frame's start for them: field by field.
h_fixed_block_each : {
  VM_RARE();
  const CDinProgram::FixedBlock& block =
      *reinterpret_cast<const CDinProgram::FixedBlock*>(reinterpret_cast<const char*>(op) + op->k);
  const uint64_t keyKind = NumberKeyKind(*nest);
  const CDinProgram::BlockField* field = cold.program->m_blockFields.data() + block.firstField;
  const CDinProgram::BlockField* const last = field + block.fieldCount;
  const bool slack = ((pos + block.bits) >> 3) + 8 <= frameSize;
  for (; field != last; ++field, op += 2) {
    const uint32_t a = field->a;
    const uint32_t n = field->n;
    _SIE_Value* node = slots[a].first;
    if (state[a] & ie_state::kPresent) {
      node = TakeNode(cold.res);
      if (node == nullptr) goto h_begin_read_bits;  // the fields before are done
      slots[a].current->next = node;
    }
    slots[a].current = node;
    state[a] = ie_state::kPresent | ie_state::kValid;
    uint32_t value;
    if (slack)
      value = field->lsb ? bitreader::ReadLsbWithSlack(frame, pos, n)
                         : bitreader::ReadMsbWithSlack(frame, pos, n);
    else
      value = field->lsb ? bitreader::ReadLsb(frame, frameSize, pos, n)
                         : bitreader::ReadMsb(frame, frameSize, pos, n);
    WriteNumber(node, pos, n, field->lsb ? IE_FLAG_LSB : 0, keyKind, value);
    pos += n;
  }
  if (op->handler == cpu_handler::kCompEndRunBegun) goto h_comp_end_run_begun;
  VM_DISPATCH();
}
#undef VM_BLOCK_HALF
#undef VM_BLOCK_PAIR
#undef VM_BLOCK_NODE
#undef VM_BLOCK_NODE_AT
#undef VM_BLOCK_PAIR_SHARED
#undef VM_BLOCK_PAIR_IN
#undef VM_BLOCK_HALF_IN
#undef VM_BLOCK_ODD_WITH_PAIR
#undef VM_BLOCK_WRITE
h_begin_read : {
  VM_RARE();
  VM_BEGIN_VALUE(OP_IE_BEGIN, op->a, 0);
  VM_READ_BITS(op->a, int32_t(VM_VALUE(op->b) * op->c), op->code == OP_READ_LSB, true);
  ++op;
  VM_STOP_RULE();
  VM_NEXT();
}
// The same, and the payload mark of the value after it (the stop rule lets the mark run). A value
// of more than 32 bits (a payload) with its bits there and no result bit set is written whole, as
// for a fixed size; anything else takes the general path, which gives the same result.
h_begin_read_mark : {
  const uint32_t a = op->a;
  const uint32_t n = VM_VALUE(op->b) * op->c;
  if (n - 33 <= uint32_t(INT32_MAX - 33) && int64_t(n) <= VM_BITS_LEFT()) {  // not with a result bit set
    _SIE_Value* node;
    if (__builtin_expect(state[a] & ie_state::kPresent, 0)) {
      node = TakeNode(cold.res);
      if (node == nullptr) goto h_begin_read_mark_each;
      slots[a].current->next = node;
    } else {
      node = slots[a].first;
    }
    slots[a].current = node;
    state[a] = ie_state::kPresent | ie_state::kValid;
    WriteLong(node, pos, n, op->k, *nest);  // k: the flags, as the load set them
    if (!cold.ctxt->payload.set) {
      cold.ctxt->payload.beginBit = uint32_t(pos);
      cold.ctxt->payload.bitLength = n;
      cold.ctxt->payload.set = 1;
    }
    pos += n;
    op += 3;
    VM_DISPATCH();
  }
}
h_begin_read_mark_each:
  VM_RARE();
  VM_BEGIN_VALUE(OP_IE_BEGIN, op->a, 0);
  VM_READ_BITS(op->a, int32_t(VM_VALUE(op->b) * op->c), op->code == OP_READ_LSB, true);
  op += 2;
  VM_MARK_READ();

// Composite begins one after the other at a nesting depth the load knows, with room on the nesting
// stack for all of them: as h_comp_begin_run below, without a test of the depth for each, and with
// the instance counter and the window's end in registers for the run.
h_comp_begin_run_room : {
  uint32_t counter = cold.counter;
  const uint32_t end = cold.windowEnd32;
  do {
    const uint32_t a = op->a;
    _SIE_Value* node;
    if (state[a] & ie_state::kPresent) {
      node = cold.res->AllocValue();
      if (node == nullptr) VM_FINISH(acc | DEC_RES_ARENA_FULL);
      slots[a].current->next = node;
      slots[a].current = node;
    } else {
      node = slots[a].first;
      std::memset(static_cast<void*>(node), 0, sizeof(_SIE_Value));
      slots[a].current = node;
    }
    state[a] = ie_state::kPresent | ie_state::kValid;
    node->begin_bit = uint32_t(pos);
    node->end_bit = end;
    node->key = *nest;
    *++nest = counter;
    node->instance = counter++;
    ++op;
  } while (op->code == OP_COMP_BEGIN);
  cold.counter = counter;
}
  if (op->handler == cpu_handler::kFixedBlock) goto h_fixed_block;
  VM_DISPATCH();
// Composite begins one after the other, each as its own step would do it.
h_comp_begin_run:
  VM_RARE();
  do {
    VM_BEGIN_VALUE(OP_COMP_BEGIN, op->a, 0);
    ++op;
  } while (op->code == OP_COMP_BEGIN);
  // A header's fields usually follow.
  if (op->handler == cpu_handler::kFixedBlock) goto h_fixed_block;
  VM_DISPATCH();
// Most significant bit first composite ends one after the other (c of them, their flags stay as
// they are), and the layer end after them. With no result bit
// set no stop rule ends the run before the last of them, and the nesting depth is checked once;
// otherwise each runs with its stop rule, as on its own.
h_comp_end_run : {
  VM_RARE();
  const uint32_t count = op->c;
  if (acc != 0 || uint32_t(nest - self->m_nesting) < count) goto h_comp_end_each;
  nest -= count;
  const uint32_t end = uint32_t(pos) - 1;
  const CDinProgram::Op* const last = op + count;
  do {
    _SIE_Value* node = Touch(state, slots, op->a);
    node->end_bit = end;
    node->kind = IE_KIND_COMPOSITE;
  } while (++op != last);
  if (op->code == OP_LAYER_END_LSB || op->code == OP_LAYER_END_MSB) goto h_layer_end;
  VM_DISPATCH();
}
// The same, with no layer end after them, for composites the load found begun in this instance on
// every path, at a nesting depth it knows: their nodes are this run's, and the depth holds them.
h_comp_end_run_begun : {
  const uint32_t count = op->c;
  if (acc != 0) goto h_comp_end_each;
  nest -= count;
  const uint32_t end = uint32_t(pos) - 1;
  const CDinProgram::Op* const last = op + count;
  for (const CDinProgram::Op* e = op; e != last; ++e) {
    _SIE_Value* node = SlotAt(slots, e->k)->current;
    node->end_bit = end;
    node->kind = IE_KIND_COMPOSITE;
  }
  op = last;
  VM_DISPATCH();
}
// The same followed by the layer's end and the program's: with no result bit set no stop rule
// ends the run before, the depth holds the layer too, and the layer begin has marked the protocol
// present. A program whose end takes two or three pairs of presence words (kEndTwoPairs,
// kEndThreePairs) has a form of its own, which writes them without testing for them; the first
// form serves the others.
#if defined(__x86_64__)
// acc is 0, and returned from its register: the run's other ends return it there too.
#define VM_ACC_IN_REGISTER() asm("" : "+r"(acc))
#else
#define VM_ACC_IN_REGISTER() (void)0
#endif
#define VM_COMP_END_RUN_LAST(form)                                        \
  do {                                                                    \
    const uint32_t count = op->c;                                         \
    if (acc != 0) goto h_comp_end_each;                                   \
    const uint32_t end = uint32_t(pos) - 1;                               \
    const CDinProgram::Op* const last = op + count;                       \
    do {                                                                  \
      _SIE_Value* node = SlotAt(slots, op->k)->current;                   \
      node->end_bit = end;                                                \
      node->kind = IE_KIND_COMPOSITE;                                     \
    } while (++op != last);                                               \
    cold.inst->end_bit = end;                                             \
    VM_ACC_IN_REGISTER();                                                 \
    return FinishInline(cold, state, pos, cold.inst, slots, acc, (form)); \
  } while (0)
h_comp_end_run_last:
  VM_RARE();
  VM_COMP_END_RUN_LAST(kEndsAny);
h_comp_end_run_two:
  VM_COMP_END_RUN_LAST(kEndsTwoPairs);
h_comp_end_run_three:
  VM_COMP_END_RUN_LAST(kEndsThreePairs);
h_comp_end_each:
  VM_RARE();
  for (;;) {
    VM_END_COMPOSITE();
    ++op;
    if (op->code == OP_LAYER_END_LSB || op->code == OP_LAYER_END_MSB) goto h_layer_end;
    if (op->code != OP_COMP_END_LSB && op->code != OP_COMP_END_MSB) VM_DISPATCH();
  }
h_comp_end:
  VM_END_COMPOSITE();
  VM_NEXT();

h_read : {
  VM_RARE();
  uint32_t product;
  if (op->code == OP_READ_LSB || op->code == OP_READ_MSB) {
    product = VM_VALUE(op->b) * op->c;
  } else {
    VM_NEED(1);
    product = self->m_work[--cold.top] * op->b;
  }
  VM_READ_BITS(op->a, int32_t(product), op->code == OP_READ_LSB || op->code == OP_READ_LSB_POP,
               op->code != OP_READ_LSB_POP);
  VM_STOP_RULE();
  VM_NEXT();
}

// The most significant bit first forms on their own, without the tests for the other forms.
h_read_msb:
  VM_RARE();
  VM_READ_BITS(op->a, int32_t(VM_VALUE(op->b) * op->c), false, true);
  VM_STOP_RULE();
  VM_NEXT();
h_read_msb_pop:
  VM_RARE();
  VM_NEED(1);
  VM_READ_BITS(op->a, int32_t(self->m_work[--cold.top] * op->b), false, true);
  VM_STOP_RULE();
  VM_NEXT();
h_read_msb_pop_mark:
  VM_NEED(1);
  operand = self->m_work[--cold.top];
h_read_sized_mark:
  VM_RARE();
  VM_READ_BITS(op->a, int32_t(operand * op->b), false, true);
  ++op;
  VM_MARK_READ();
// The same after h_begin_sized (or a general begin just before): the node is written whole, as the
// begin and the read leave it. The position, the nesting depth and the window are the begin's still.
// Where the bits are not there, the node gets what the begin leaves and the general read runs. (A
// result bit set does not matter: the mark after the read lets the run go on.)
h_read_sized_mark_begun : {
  const int32_t n = int32_t(operand * op->b);
  if (n < 0 || int64_t(n) > VM_BITS_LEFT()) {
    WriteBegun(slots[op->a].current, uint32_t(pos) | uint64_t(cold.windowEnd32) << 32, *nest);
    goto h_read_sized_mark;
  }
  // The node and the key are taken once the test has passed, which keeps them out of memory.
  const uint32_t a = op->a;
  _SIE_Value* const node = slots[a].current;
  const uint32_t key = *nest;
  const uint32_t take = uint32_t(n);
  // A payload, the usual case, keeps no number.
  if (take > 32) {
    WriteLong(node, pos, take, 0, key);
  } else {
    WriteNumber(node, pos, take, 0, NumberKeyKind(key), bitreader::ReadMsb(frame, frameSize, pos, take));
    // An empty first value leaves the IE absent.
    if (take == 0 && node == slots[a].first) state[a] &= uint8_t(~ie_state::kPresent);
  }
  if (!cold.ctxt->payload.set) {
    cold.ctxt->payload.beginBit = uint32_t(pos);
    cold.ctxt->payload.bitLength = take;
    cold.ctxt->payload.set = 1;
  }
  pos += take;
  op += 2;  // the read and its mark
  VM_DISPATCH();
}

h_delim : {
  VM_RARE();
  _SIE_Value* node = Touch(state, slots, op->a);
  if (VM_BITS_LEFT() <= 0) {
    node->flags |= IE_FLAG_CUT_SHORT;
    VM_FINISH(acc | DEC_RES_DATA_ENDED);
  }
  const uint64_t s = pos >> 3;
  if (s >= frameSize) VM_FINISH(acc | DEC_RES_SCAN_BEYOND);
  const Bytes delim = BytesOf(state, cold.program->m_constCount, cold.program->m_constTextLen.data(), op->b,
                              slots[op->b].first);
  node->data = frame + s;
  node->kind = IE_KIND_BYTES;
  if (op->code == OP_DELIM_TAKE) {
    VM_SPILL();
    const uint64_t i = FindDelimiter(frame, s, frameSize, delim);
    VM_RELOAD();
    // Without a delimiter the value runs to the frame's end and the position stops there: the
    // next read finds no bits left, and no bit range reaches past the frame.
    const uint64_t advance = i != kNotFound ? i - s + delim.size : frameSize - s;
    pos = std::min(pos + 8 * advance, frameSize * 8);
    node->end_bit = uint32_t(pos) - 1;
    node->value = uint32_t((i != kNotFound ? i : frameSize) - s);
  } else {
    // A look-ahead match must leave at least one byte after it.
    VM_SPILL();
    const uint64_t i = FindDelimiter(frame, s, frameSize - 1, delim);
    VM_RELOAD();
    if (i != kNotFound) {
      node->end_bit = uint32_t(std::min(pos + 8 * (i - s + delim.size), frameSize * 8) - 1);
      node->value = uint32_t(i - s);
    } else {
      node->begin_bit = 0;
      node->end_bit = 0;
      node->value = 0;
    }
  }
  VM_NEXT();
}

h_peek32 : {
  if (VM_BITS_LEFT() <= 0) {
    Touch(state, slots, op->a)->flags |= IE_FLAG_CUT_SHORT;
    VM_FINISH(acc);
  }
  const uint64_t p = (pos >> 3) + VM_VALUE(op->b);
  if (p >= frameSize) VM_FINISH(acc);
  const uint64_t n = std::min<uint64_t>(4, frameSize - p);
  uint32_t v = 0;
  for (uint64_t i = 0; i < n; ++i) v |= uint32_t(frame[p + i]) << (8 * i);
  SetNumber(state, slots, cold.program->m_constCount, op->a, v);
  VM_NEXT();
}

// A domain name into the node of IE a (opcode 10).
#define VM_READ_NAME(node_, unread_)                                                             \
  do {                                                                                           \
    _SIE_Value* const node = (node_);                                                            \
    if (VM_BITS_LEFT() <= 0) {                                                                   \
      unread_;                                                                                   \
      node->flags |= IE_FLAG_CUT_SHORT;                                                          \
      VM_FINISH(acc | DEC_RES_DATA_ENDED);                                                       \
    }                                                                                            \
    const uint64_t start = pos >> 3;                                                             \
    /* The frame and its size taken once for the name: the empty asm keeps them in registers, */ \
    /* where the loop over the labels would otherwise read them from the stack every turn. */    \
    const uint8_t* bytes = frame;                                                                \
    uint64_t size = frameSize;                                                                   \
    asm("" : "+r"(bytes), "+r"(size));                                                           \
    const uint64_t i = NameEnd(bytes, size, start);                                              \
    if (i > size) {                                                                              \
      unread_;                                                                                   \
      VM_FINISH(acc | DEC_RES_DATA_ENDED);                                                       \
    }                                                                                            \
    pos = std::min(pos + 8 * (i - start), size * 8);                                             \
    node->end_bit = uint32_t(pos) - 1;                                                           \
    node->kind = IE_KIND_NAME;                                                                   \
    node->value = uint32_t(i - start);                                                           \
    node->data = bytes + start;                                                                  \
  } while (0)
h_name:
  VM_READ_NAME(Touch(state, slots, op->a), (void)0);
  VM_NEXT();
// A value begin and the name read into it after it. The begin's end bit stays only where the run
// ends before the read has written the node's own. A message holds several names (its questions'
// and records'), so the IE usually has a value already.
h_begin_name : {
  _SIE_Value* begun;
  VM_BEGIN_NODE(begun, OP_IE_BEGIN, op->a, 0, false, true);
  ++op;
  VM_READ_NAME(begun, begun->end_bit = cold.windowEnd32);
  VM_NEXT();
}
#undef VM_READ_NAME
// A question's five nodes, each written whole (see h_comp_name_fields); n1 is the first field's bits,
// s1 and s2 the shifts that cut the fields from `word_`, which holds them from its top bit on.
#define VM_QUESTION_NODES(x_, y_, name_, first_, second_, word_, key_, next_)                \
  do {                                                                                       \
    char* const xAt = (x_);                                                                  \
    char* const yAt = (y_);                                                                  \
    char* const nameAt = (name_);                                                            \
    char* const firstAt = (first_);                                                          \
    char* const secondAt = (second_);                                                        \
    /* The composites: begin and end bits, instance, key, no value. */                       \
    const uint64_t range = uint32_t(pos) | uint64_t(uint32_t(after) - 1) << 32;              \
    const uint64_t compKind = uint64_t(uint32_t(IE_KIND_COMPOSITE)) << 32;                   \
    const uint64_t xInstance = uint64_t(counter) << 32;                                      \
    const uint64_t xKey = (key_) | compKind;                                                 \
    std::memcpy(xAt, &range, 8);                                                             \
    std::memcpy(xAt + 8, &xInstance, 8);                                                     \
    std::memcpy(xAt + 16, &xKey, 8);                                                         \
    std::memcpy(xAt + 24, &nones, 16);                                                       \
    if (next_) std::memcpy(xAt + 40, &none, 8);                                              \
    const uint64_t yInstance = uint64_t(counter + 1) << 32;                                  \
    const uint64_t yKey = counter | compKind;                                                \
    std::memcpy(yAt, &range, 8);                                                             \
    std::memcpy(yAt + 8, &yInstance, 8);                                                     \
    std::memcpy(yAt + 16, &yKey, 8);                                                         \
    std::memcpy(yAt + 24, &nones, 16);                                                       \
    if (next_) std::memcpy(yAt + 40, &none, 8);                                              \
    /* The name: its bytes in the frame. */                                                  \
    const uint64_t nameRange = uint32_t(pos) | uint64_t(uint32_t(named) - 1) << 32;          \
    const uint64_t nameKey = (counter + 1) | uint64_t(uint32_t(IE_KIND_NAME)) << 32;         \
    const uint64_t nameValue = uint32_t(i - start);                                          \
    const uint8_t* const nameData = frame + start;                                           \
    std::memcpy(nameAt, &nameRange, 8);                                                      \
    std::memcpy(nameAt + 8, &none, 8);                                                       \
    std::memcpy(nameAt + 16, &nameKey, 8);                                                   \
    std::memcpy(nameAt + 24, &nameValue, 8);                                                 \
    std::memcpy(nameAt + 32, &nameData, 8);                                                  \
    if (next_) std::memcpy(nameAt + 40, &none, 8);                                           \
    /* The fields, both from one word (their bits are 57 at most). */                        \
    const uint64_t fieldKey = NumberKeyKind(counter + 1);                                    \
    const uint64_t fields = (word_);                                                         \
    const uint64_t firstRange = uint32_t(named) | uint64_t(uint32_t(named + n1) - 1) << 32;  \
    const uint64_t firstValue = uint32_t(fields >> s1);                                      \
    std::memcpy(firstAt, &firstRange, 8);                                                    \
    std::memcpy(firstAt + 8, &none, 8);                                                      \
    std::memcpy(firstAt + 16, &fieldKey, 8);                                                 \
    std::memcpy(firstAt + 24, &firstValue, 8);                                               \
    std::memcpy(firstAt + 32, &none, 8);                                                     \
    if (next_) std::memcpy(firstAt + 40, &none, 8);                                          \
    const uint64_t secondRange = uint32_t(named + n1) | uint64_t(uint32_t(after) - 1) << 32; \
    const uint64_t secondValue = uint32_t((fields << n1) >> s2);                             \
    std::memcpy(secondAt, &secondRange, 8);                                                  \
    std::memcpy(secondAt + 8, &none, 8);                                                     \
    std::memcpy(secondAt + 16, &fieldKey, 8);                                                \
    std::memcpy(secondAt + 24, &secondValue, 8);                                             \
    std::memcpy(secondAt + 32, &none, 8);                                                    \
    if (next_) std::memcpy(secondAt + 40, &none, 8);                                         \
  } while (0)
// A record of two composites around a name and two fixed fields (a question), each IE with a
// value in this instance already (the five nodes from one piece of the arena) or none of them (each
// IE's first node), each node written whole, where the name and the fields lie inside the frame
// and the window (the fields' eight bytes from their first one on inside the frame) and no result
// bit is set. Anything else takes the steps one by one, which give the same result. A present IE
// keeps kValid: its byte stays as it is. Where the section's loop test follows, its further turns
// run here too (their fields read up to the frame's end), and a section whose next name runs past
// the frame's end, or whose next fields run past the window's, ends the run here.
h_comp_name_fields : {
  constexpr uint64_t kBytes = 5 * sizeof(_SIE_Value);
  if (acc != 0) goto h_question_else;
  // The name's bytes first: the tests after it then load what the writes use.
  const uint64_t start = pos >> 3;
  const uint64_t i = NameEnd(frame, frameSize, start);
  // A name past the frame's end, or no bits left before it, fails the test too: the fields would
  // end after the window.
  const uint64_t named = pos + 8 * (i - start);
  const uint64_t after = named + op->c;
  if (int64_t(after) > cold.wordReadEnd || after > cold.windowEnd32) goto h_question_else;
  CDecRes* const res = cold.res;
  if (nest + 2 > VM_NESTING_FULL()) goto h_question_else;
  const uint32_t counter = cold.counter;
  const uint64_t none = 0;
  Pair nones = {0, 0};
  const uint8_t present =
      state[op->a] & state[op[1].a] & state[op[2].a] & state[op[4].a] & state[op[6].a] & ie_state::kPresent;
  // Whether the slots' current nodes are the last turn's of one piece of the arena.
  bool chained;
  if (present && res->Remaining() >= kBytes) {
#if defined(__x86_64__)
    asm("" : "+r"(op));  // the IEs loaded again where they are used rather than kept on the stack
#endif
    // The fields' bits and the shifts that cut them from the load.
    const uint32_t n1 = op[4].c, s1 = 64 - n1, s2 = 64 - op[6].c;
    char* const node = reinterpret_cast<char*>(res->m_free);
    res->m_free += kBytes;
    // The next node of the piece as IE a's current one, at the end of its chain.
#define VM_CHAIN(slot_, at_)                                         \
  do {                                                               \
    _SIE_Slot* const s_ = SlotAt(slots, slot_);                      \
    s_->current->next = reinterpret_cast<_SIE_Value*>(node + (at_)); \
    s_->current = reinterpret_cast<_SIE_Value*>(node + (at_));       \
  } while (0)
#define VM_CHAIN_ALL()      \
  do {                      \
    VM_CHAIN(op->k, 0);     \
    VM_CHAIN(op[1].k, 48);  \
    VM_CHAIN(op[3].k, 96);  \
    VM_CHAIN(op[5].k, 144); \
    VM_CHAIN(op[7].k, 192); \
  } while (0)
    VM_CHAIN_ALL();
    VM_QUESTION_NODES(node, node + 48, node + 96, node + 144, node + 192, QuestionWord(frame, named), *nest,
                      true);
    chained = true;
  } else {
#if defined(__x86_64__)
    asm("" : "+r"(op));  // as above
#endif
    if (present || ((state[op->a] | state[op[1].a] | state[op[2].a] | state[op[4].a] | state[op[6].a]) &
                    ie_state::kPresent))
      goto h_question_else;
    // None has a value yet: each IE's first node, as its current one.
    const uint32_t n1 = op[4].c, s1 = 64 - n1, s2 = 64 - op[6].c;
#define VM_FIRST(slot_, a_)                              \
  ({                                                     \
    _SIE_Slot* const s_ = SlotAt(slots, slot_);          \
    s_->current = s_->first;                             \
    state[(a_)] = ie_state::kPresent | ie_state::kValid; \
    reinterpret_cast<char*>(s_->first);                  \
  })
    VM_QUESTION_NODES(VM_FIRST(op->k, op->a), VM_FIRST(op[1].k, op[1].a), VM_FIRST(op[3].k, op[2].a),
                      VM_FIRST(op[5].k, op[4].a), VM_FIRST(op[7].k, op[6].a), QuestionWord(frame, named),
                      *nest, true);
#undef VM_FIRST
    chained = false;
  }
  pos = after;
  if (op->d == 0) {
    // The nesting stack as the begins and ends leave it.
    nest[1] = counter;
    nest[2] = counter + 1;
    cold.counter = counter + 2;
    op += 10;
    VM_DISPATCH();
  }
  {
    // The further turns of the section's loop, out of line.
    QuestionTurns q = {op,    frame, frameSize, windowEnd, cold.windowEnd32, cold.res,
                       slots, reg,   *nest,     pos,       counter + 2,      chained};
    VM_SPILL();
    const int end = RunQuestionTurns(q);
    VM_RELOAD();
    pos = q.pos;
    if (end == kQuestionsEnded) VM_FINISH(DEC_RES_DATA_ENDED);
    nest[1] = q.turn - 2;
    nest[2] = q.turn - 1;
    cold.counter = q.turn;
    if (end == kQuestionsCounted) {
      op = cold.code + op[10].c;
      VM_DISPATCH();
    }
  }
}
#undef VM_CHAIN_ALL
#undef VM_CHAIN
#undef VM_QUESTION_NODES
// The begins one by one, as the step formed from them at load (b says which).
h_question_else:
  if (op->b != 0) goto h_comp_begin_run_room;
  goto h_comp_begin_run;

h_mark_payload:
  if (!cold.ctxt->payload.set && (state[op->a] & ie_state::kValid)) {
    const _SIE_Value* node = slots[op->a].current;
    cold.ctxt->payload.beginBit = node->begin_bit;
    cold.ctxt->payload.bitLength = node->end_bit - node->begin_bit + 1;
    cold.ctxt->payload.set = 1;
  }
  VM_NEXT();

h_align : {
  const uint64_t w = VM_VALUE(op->a);
  if (w != 0 && pos % w != 0) pos = std::min((pos / w + 1) * w, kMaxPos);
  VM_NEXT();
}

h_loop_within:
  VM_RARE();
  if (reg[op->a] - uint32_t(VM_BITS_LEFT()) < reg[op->b]) VM_JUMP(op->c);
  VM_NEXT();
// A comparison and the conditional jump that pops its result: the push the comparison would
// make is checked as it would be, and the jump counts as taken from its own place.
#define VM_CMP_JUMP(y, elseHandler)                              \
  do {                                                           \
    const bool t = CompareIe(op->code, VM_VALUE(op->a), (y));    \
    if (cold.top == self->m_workEntries) VM_FAULT();             \
    const uint32_t target = op->c;                               \
    const bool orElse = op->handler == cpu_handler::elseHandler; \
    ++op; /* the conditional jump */                             \
    if (t) VM_JUMP(target);                                      \
    ++op;                                                        \
    if (orElse) VM_JUMP(op->c);                                  \
    VM_DISPATCH();                                               \
  } while (0)
h_cmp_jump:
  VM_RARE();
  VM_CMP_JUMP(VM_VALUE(op->b), kCmpJumpElse);
// The same with a constant compared: its value is the step's.
h_cmp_const_jump:
  VM_RARE();
  VM_CMP_JUMP(op->k, kCmpConstJumpElse);
// The same with both ways forward and the work stack empty: the comparison is a range test.
h_cmp_const_jump_on:
  op = VM_STEP_AT(VM_VALUE(op->a) - op->c <= op->k ? op->d : op->b);
  VM_DISPATCH();
// The same of a value certainly begun in this instance, whose node is this run's own; a is the byte
// offset of its slot.
h_cmp_const_jump_on_begun:
  op = VM_STEP_AT(SlotAt(slots, op->a)->current->value - op->c <= op->k ? op->d : op->b);
  VM_DISPATCH();
// The same for two values: the step holds the outcomes for which the comparison is true.
h_cmp_jump_on : {
  const uint32_t x = VM_VALUE(op->a);
  const uint32_t y = VM_VALUE(op->b);
  op = VM_STEP_AT(Holds(op->k, int32_t(x) < int32_t(y), int32_t(x) <= int32_t(y)) ? op->c : op->d);
  VM_DISPATCH();
}
// The same of two values certainly begun in this instance, whose nodes are this run's own; a and b
// are the byte offsets of their slots.
h_cmp_jump_on_begun : {
  const uint32_t x = SlotAt(slots, op->a)->current->value;
  const uint32_t y = SlotAt(slots, op->b)->current->value;
  op = VM_STEP_AT(Holds(op->k, int32_t(x) < int32_t(y), int32_t(x) <= int32_t(y)) ? op->c : op->d);
  VM_DISPATCH();
}
#undef VM_CMP_JUMP
// A condition of comparisons joined by logical ands and ors (left to right, as the stack
// operations combine them) and the conditional jump that pops it. The two entries the plain steps
// would push are checked as they would be: without room for both the plain steps run.
h_cmp_chain : {
  VM_RARE();
  if (self->m_workEntries - cold.top < 2) goto h_two_ie;
  bool t = CompareIe(op->code, VM_VALUE(op->a), VM_VALUE(op->b));
  const uint32_t pairs = op->c;
  for (uint32_t k = 0; k < pairs; ++k) {
    const CDinProgram::Op& next = op[1 + 2 * k];
    const bool u = CompareIe(next.code, VM_VALUE(next.a), VM_VALUE(next.b));
    t = op[2 + 2 * k].code == OP_LAND ? (t && u) : (t || u);
  }
  op += 1 + 2 * pairs;  // the conditional jump
  if (t) VM_JUMP(op->c);
  VM_NEXT();
}
// The same with constants: each comparison is a range test.
h_cmp_chain_const : {
  VM_RARE();
  if (self->m_workEntries - cold.top < 2) goto h_two_ie;
  bool t = VM_VALUE(op->a) - op->c <= op->k;
  const uint32_t pairs = op->d;
  for (uint32_t k = 0; k < pairs; ++k) {
    const CDinProgram::Op& next = op[1 + 2 * k];
    const bool u = VM_VALUE(next.a) - next.c <= next.k;
    t = op[2 + 2 * k].code == OP_LAND ? (t && u) : (t || u);
  }
  op += 1 + 2 * pairs;  // the conditional jump, which holds where to go on
  if (t && op->b == 0) VM_JUMP(op->c);
  op = VM_STEP_AT(t ? op->b : op->a);
  VM_DISPATCH();
}
// The same of two comparisons joined by a logical and (`both`) or or: each value is read whatever
// the other's test gave, which changes nothing.
#define VM_CMP_PAIR(valueOf, both)                                  \
  do {                                                              \
    if (self->m_workEntries - cold.top < 2) goto h_two_ie;          \
    const bool t0 = valueOf(op->a) - op->c <= op->k;                \
    const bool t1 = valueOf(op[1].a) - op[1].c <= op[1].k;          \
    const bool t = op->handler == (both) ? t0 & t1 : t0 | t1;       \
    op += 3; /* the conditional jump, which holds where to go on */ \
    if (t && op->b == 0) VM_JUMP(op->c);                            \
    op = VM_STEP_AT(t ? op->b : op->a);                             \
    VM_DISPATCH();                                                  \
  } while (0)
h_cmp_pair_const:
  VM_RARE();
  VM_CMP_PAIR(VM_VALUE, cpu_handler::kCmpBothConst);
#undef VM_CMP_PAIR
// The same of values certainly begun in this instance, whose nodes are this run's own, on an empty
// work stack and with both ways forward: the room for the two entries is the machine's own, and
// where the step goes on is the conditional jump's a or b. Each comparison's d is the byte offset of
// its IE's slot.
#define VM_CMP_PAIR_BEGUN(join)                                                  \
  do {                                                                           \
    if (self->m_workEntries < 2) goto h_two_ie;                                  \
    const bool t0 = SlotAt(slots, op->d)->current->value - op->c <= op->k;       \
    const bool t1 = SlotAt(slots, op[1].d)->current->value - op[1].c <= op[1].k; \
    op += 3; /* the conditional jump */                                          \
    op = VM_STEP_AT((t0 join t1) ? op->b : op->a);                               \
    VM_DISPATCH();                                                               \
  } while (0)
h_cmp_both_const_begun:
  VM_CMP_PAIR_BEGUN(&);
h_cmp_either_const_begun:
  VM_CMP_PAIR_BEGUN(|);
#undef VM_CMP_PAIR_BEGUN
// The same with the loop's jump back, which the load has seen.
h_loop_within_back:
  if (reg[op->a] - uint32_t(VM_BITS_LEFT()) < reg[op->b]) {
    VM_LOOP_BACK();
    op = cold.code + op->c;
    VM_DISPATCH();
  }
  ++op;  // the jump after it
  VM_JUMP(op->c);
h_loop_within_else:
  VM_RARE();
  if (reg[op->a] - uint32_t(VM_BITS_LEFT()) < reg[op->b]) VM_JUMP(op->c);
  ++op;  // the jump after it
  VM_JUMP(op->c);
// The same with both ways forward (or a jump back in a program whose every jump back moves the
// position, which never spends the loop budget), or with the way out forward, which the load has seen.
h_loop_within_on:
  if (reg[op->a] - uint32_t(VM_BITS_LEFT()) < reg[op->b]) {
    op = VM_STEP_AT(op->c);
    VM_DISPATCH();
  }
  op = VM_STEP_AT(op->k);
  VM_DISPATCH();
h_loop_within_back_on:
  VM_RARE();
  if (reg[op->a] - uint32_t(VM_BITS_LEFT()) < reg[op->b]) {
    VM_LOOP_BACK();
    op = cold.code + op->c;
    VM_DISPATCH();
  }
  op = reinterpret_cast<const CDinProgram::Op*>(reinterpret_cast<const char*>(cold.code) + op->k);
  VM_DISPATCH();
h_reg_inc_jump:
  ++reg[op->a];
  ++op;  // the jump after it
  VM_JUMP(op->c);
// A comparison of an IE with a register and the conditional jump that pops its result, on an
// empty work stack (where the push the comparison would make always fits). The step holds the
// outcomes for which the comparison is true.
h_ie_reg_jump : {
  const uint32_t x = VM_VALUE(op->a);
  const uint32_t r = reg[op->b];
  const bool t = Holds(op->k, x < r, x <= r);
  const uint32_t target = op->c;
  ++op;  // the conditional jump
  if (t) VM_JUMP(target);
  VM_NEXT();
}
// A register increment, its jump back and the comparison with its conditional jump where it leads.
h_reg_inc_ie_reg_jump : {
  VM_RARE();
  ++reg[op->a];
  const uint32_t x = VM_VALUE(op->b);
  const uint32_t r = reg[op->d];
  const bool t = Holds(op->k, x < r, x <= r);
  ++op;  // the jump after it
  // The jump leads back (the load has seen it).
  VM_LOOP_BACK();
  op = cold.code + op->c + 1;  // the conditional jump
  if (t) VM_JUMP(op->c);
  VM_NEXT();
}
// The same when the loop's test jumps forward: where the step goes on is known for both outcomes. In
// a program whose every jump back moves the position the jump back never spends the loop budget;
// the value tested, certainly begun in this instance, has a node of this run's.
h_reg_inc_ie_reg_jump_on : {
  ++reg[op->a];
  const uint32_t x = slots[op->b].current->value;
  const uint32_t r = reg[op->d];
  const uint32_t exit = op->c;
  const uint32_t onward = op[1].c + 2;  // past the test and its conditional jump
  op = cold.code + (Holds(op->k, x < r, x <= r) ? exit : onward);
  VM_DISPATCH();
}
h_jump_true:
  VM_NEED(1);
  if (self->m_work[--cold.top] != 0) VM_JUMP(op->c);
  VM_NEXT();
h_jump:
  VM_RARE();
  VM_JUMP(op->c);
// A jump forward never counts against the loop budget.
h_jump_on:
  op = reinterpret_cast<const CDinProgram::Op*>(reinterpret_cast<const char*>(cold.code) + op->k);
  VM_DISPATCH();
h_jump_ie_eq:
  VM_RARE();
  if (VM_VALUE(op->a) == VM_VALUE(op->b)) VM_JUMP(op->c);
  VM_NEXT();
h_jump_bytes_eq : {
  VM_RARE();
  const Bytes x = BytesOf(state, cold.program->m_constCount, cold.program->m_constTextLen.data(), op->a,
                          slots[op->a].current);
  const Bytes y = BytesOf(state, cold.program->m_constCount, cold.program->m_constTextLen.data(), op->b,
                          slots[op->b].current);
  VM_SPILL();
  const bool equal = BytesEqual(x, y);
  VM_RELOAD();
  if (equal) VM_JUMP(op->c);
  VM_NEXT();
}
h_ie3_bits_left:
  SetNumber(state, slots, cold.program->m_constCount, 3, uint32_t(VM_BITS_LEFT()));
  VM_NEXT();
// The same, and the arithmetic with a constant on the bits left after it.
h_ie3_bits_left_const:
  operand = uint32_t(VM_BITS_LEFT());
  // IE 3 is a constant there, whose node is always this run's and keeps its data.
  slots[3].current->value = operand;
  ++op;
  goto h_two_ie_const_on;

h_ie_from_reg:
  SetNumber(state, slots, cold.program->m_constCount, op->b, reg[op->a]);
  VM_NEXT();
h_reg_from_ie:
  reg[op->b] = VM_VALUE(op->a);
  VM_NEXT();
// The same, and the comparison with the register after it at once.
h_reg_from_ie_jump:
  reg[op->b] = VM_VALUE(op->a);
  ++op;
  goto h_ie_reg_jump;
h_copy_push : {
  const uint32_t v = VM_VALUE(op->b);
  SetNumber(state, slots, cold.program->m_constCount, op->a, v);
  VM_PUSH(v);
  VM_NEXT();
}
// A copy and the pop that drops the value it pushed, on an empty work stack.
h_copy_pop:
  SetNumber(state, slots, cold.program->m_constCount, op->a, VM_VALUE(op->b));
  op += 2;
  VM_DISPATCH();
// The same, and the plain jump forward after them.
h_copy_pop_on:
  SetNumber(state, slots, cold.program->m_constCount, op->a, VM_VALUE(op->b));
  op = VM_STEP_AT(op->c);
  VM_DISPATCH();
// The same two of values certainly begun in this instance: both nodes are this run's own, and the
// one written is no constant. The step holds the byte offsets of the two IEs' slots (c and k).
h_copy_pop_begun : {
  _SIE_Value* const to = SlotAt(slots, op->c)->current;
  to->value = SlotAt(slots, op->k)->current->value;
  to->data = nullptr;
  op += 2;
  VM_DISPATCH();
}
// The same with the jump forward, where c leads.
h_copy_pop_on_begun : {
  _SIE_Value* const to = slots[op->a].current;
  to->value = slots[op->b].current->value;
  to->data = nullptr;
  op = VM_STEP_AT(op->c);
  VM_DISPATCH();
}
h_reg_bits_left:
  reg[op->a] = uint32_t(VM_BITS_LEFT());
  VM_NEXT();
h_reg_inc:
  ++reg[op->a];
  VM_NEXT();
h_reg_dec:
  --reg[op->a];
  VM_NEXT();
h_push_pair:
  VM_PUSH(VM_VALUE(op->a));
  VM_PUSH(VM_VALUE(op->b));
  VM_NEXT();
h_push_ie:
  VM_PUSH(VM_VALUE(op->a));
  VM_NEXT();
// The same before arithmetic with a constant, which runs at once.
h_push_ie_const:
  VM_PUSH(VM_VALUE(op->a));
  ++op;
  goto h_two_ie_const;
// Arithmetic with a constant less an IE, into a register, with the bits left into another before
// it, on an empty work stack: the difference goes straight to its register. Without room for the
// two entries the plain steps push, they run.
h_const_less_ie_reg:
  if (self->m_workEntries < 2) goto h_two_ie_const;
  operand = ConstArithmetic(op->code, VM_VALUE(op->a), op->k) - VM_VALUE(op[1].a);
  reg[op[3].a] = uint32_t(VM_BITS_LEFT());
  reg[op[4].a] = operand;
  op += 5;  // the IE pushed, the difference, the bits left and the pop this step has done
  // The loop over the bits the difference counts usually follows.
  if (op->handler == cpu_handler::kLoopWithinOn) goto h_loop_within_on;
  VM_DISPATCH();
// The same of a value certainly begun in this instance, whose node is this run's own, less a
// constant, whose value the push holds.
h_const_less_const_reg:
  if (self->m_workEntries < 2) goto h_two_ie_const;
  operand = ConstArithmetic(op->code, slots[op->a].current->value, op->k) - op[1].k;
  reg[op[3].a] = uint32_t(VM_BITS_LEFT());
  reg[op[4].a] = operand;
  op += 5;
  if (op->handler == cpu_handler::kLoopWithinOn) goto h_loop_within_on;
  VM_DISPATCH();
// An IE less arithmetic with a constant after it, on an empty work stack: the difference the plain
// steps leave on the stack, at once. Without room for the two entries they push, they run.
h_push_ie_const_sub:
  if (self->m_workEntries < 2) goto h_push_ie;
  operand = VM_VALUE(op->a) - ConstArithmetic(op[1].code, VM_VALUE(op[1].a), op[1].k);
  op += 3;  // the arithmetic and the difference this step has done
  // A read with a payload mark usually pops it; d is set where that read writes its node whole.
  if (op->handler == cpu_handler::kReadMsbPopMark) {
    if (op[-3].d != 0) goto h_read_sized_mark_begun;
    goto h_read_sized_mark;
  }
  self->m_work[cold.top++] = operand;
  VM_DISPATCH();
h_pop:
  VM_NEED(1);
  --cold.top;
  VM_NEXT();
h_pop_reg:
  VM_NEED(1);
  reg[op->a] = self->m_work[--cold.top];
  VM_NEXT();
h_pop_ie:
  VM_NEED(1);
  SetNumber(state, slots, cold.program->m_constCount, op->a, self->m_work[--cold.top]);
  VM_NEXT();

h_two_ie : {
  VM_RARE();
  const uint32_t x = VM_VALUE(op->a);
  const uint32_t y = VM_VALUE(op->b);
  const int32_t sx = int32_t(x);
  const int32_t sy = int32_t(y);
  uint32_t r = 0;
  switch (op->code) {
    case OP_IE_ADD:
      r = x + y;
      break;
    case OP_IE_SUB:
      r = x - y;
      break;
    case OP_IE_MUL:
      r = x * y;
      break;
    case OP_IE_DIV:
      if (y == 0) VM_NEXT();  // a zero divisor pushes nothing
      // The one signed quotient that overflows wraps, as the machine's u32 arithmetic does.
      r = (sx == INT32_MIN && sy == -1) ? x : uint32_t(sx / sy);
      break;
    case OP_IE_MOD:
      if (y == 0) VM_NEXT();
      r = (sy == -1) ? 0 : uint32_t(sx % sy);
      break;
    case OP_IE_OR:
      r = x | y;
      break;
    case OP_IE_AND:
      r = x & y;
      break;
    case OP_IE_XOR:
      r = x ^ y;
      break;
    case OP_IE_EQ:
      r = x == y;
      break;
    case OP_IE_NE:
      r = x != y;
      break;
    case OP_IE_LT:
      r = sx < sy;
      break;
    case OP_IE_GT:
      r = sx > sy;
      break;
    case OP_IE_LE:
      r = sx <= sy;
      break;
    case OP_IE_GE:
      r = sx >= sy;
      break;
    case OP_IE_LAND:
      r = x != 0 && y != 0;
      break;
    default:  // OP_IE_LOR
      r = x != 0 || y != 0;
      break;
  }
  VM_PUSH(r);
  VM_NEXT();
}
// The same with a constant: its value is the step's.
h_two_ie_const:
  operand = VM_VALUE(op->a);
h_two_ie_const_on : {
  const uint32_t r = ConstArithmetic(op->code, operand, op->k);
  // On an empty work stack the load has found what pops the value.
  if (op->d == CDinProgram::kPoppedIntoIe) {
    // An IE that is no constant.
    _SIE_Value* const node = Touch(state, slots, op[1].a);
    node->value = r;
    node->data = nullptr;
    op += 2;
    VM_DISPATCH();
  }
  if (op->d == CDinProgram::kPoppedAsMarkedSize) {
    operand = r;
    ++op;
    goto h_read_sized_mark;
  }
  if (op->d == CDinProgram::kPoppedAsBegunSize) {
    operand = r;
    ++op;
    goto h_read_sized_mark_begun;
  }
  if (cold.top == self->m_workEntries) VM_FAULT();
  // The value is usually popped at once: as the size of a read with a payload mark, or into an IE.
  if (op[1].handler == cpu_handler::kReadMsbPopMark) {
    operand = r;
    ++op;
    goto h_read_sized_mark;
  }
  if (op[1].code == OP_POP_IE) {
    SetNumber(state, slots, cold.program->m_constCount, op[1].a, r);
    op += 2;
    VM_DISPATCH();
  }
  // Or taken from the value below it.
  if (op[1].code == OP_SUB && cold.top != 0) {
    self->m_work[cold.top - 1] -= r;
    op += 2;
    VM_DISPATCH();
  }
  self->m_work[cold.top++] = r;
  VM_NEXT();
}
h_ie_neg:
  VM_PUSH(0u - VM_VALUE(op->a));
  VM_NEXT();
h_bytes_eq : {
  VM_RARE();
  const Bytes x = BytesOf(state, cold.program->m_constCount, cold.program->m_constTextLen.data(), op->a,
                          slots[op->a].current);
  const Bytes y = BytesOf(state, cold.program->m_constCount, cold.program->m_constTextLen.data(), op->b,
                          slots[op->b].current);
  VM_SPILL();
  const bool equal = BytesEqual(x, y);
  VM_RELOAD();
  VM_PUSH(equal ? 1u : 0u);
  VM_NEXT();
}

h_reg_ie : {
  VM_RARE();
  const uint32_t x = VM_VALUE(op->a);
  uint32_t& r = reg[op->b];
  switch (op->code) {
    case OP_REG_ADD_IE:
      r = x + r;
      break;
    case OP_REG_SUB_IE:
      r = x - r;
      break;
    case OP_REG_MUL_IE:
      r = x * r;
      break;
    case OP_REG_DIV_IE:
      if (r != 0) r = x / r;
      break;
    case OP_REG_MOD_IE:
      if (r != 0) r = x % r;
      break;
    case OP_REG_OR_IE:
      r = x | r;
      break;
    case OP_REG_AND_IE:
      r = x & r;
      break;
    default:
      r = x ^ r;
      break;
  }
  VM_NEXT();
}
h_ie_reg : {
  const uint32_t x = VM_VALUE(op->a);
  const uint32_t r = reg[op->b];
  const bool t = CompareIeReg(op->code, x, r);
  VM_PUSH(t ? 1u : 0u);
  VM_NEXT();
}
h_top_reg : {
  VM_RARE();
  VM_NEED(1);
  uint32_t& t = self->m_work[cold.top - 1];
  const uint32_t r = reg[op->a];
  bool v;
  switch (op->code) {
    case OP_TOP_REG_EQ:
      v = t == r;
      break;
    case OP_TOP_REG_NE:
      v = t != r;
      break;
    case OP_TOP_REG_LT:
      v = t < r;
      break;
    case OP_TOP_REG_GT:
      v = t > r;
      break;
    case OP_TOP_REG_LE:
      v = t <= r;
      break;
    case OP_TOP_REG_GE:
      v = t >= r;
      break;
    case OP_TOP_REG_LAND:
      v = t != 0 && r != 0;
      break;
    default:
      v = t != 0 || r != 0;
      break;
  }
  t = v ? 1u : 0u;
  VM_NEXT();
}

h_stack : {
  VM_RARE();
  VM_NEED(2);
  const uint32_t y = self->m_work[--cold.top];
  uint32_t& x = self->m_work[cold.top - 1];
  switch (op->code) {
    case OP_ADD:
      x = x + y;
      break;
    case OP_SUB:
      x = x - y;
      break;
    case OP_MUL:
      x = x * y;
      break;
    case OP_DIV:
      if (y != 0) x = x / y;
      break;
    case OP_MOD:
      if (y != 0) x = x % y;
      break;
    case OP_OR:
      x = x | y;
      break;
    case OP_AND:
      x = x & y;
      break;
    case OP_XOR:
      x = x ^ y;
      break;
    case OP_EQ:
      x = x == y;
      break;
    case OP_NE:
      x = x != y;
      break;
    case OP_LT:
      x = x < y;
      break;
    case OP_GT:
      x = x > y;
      break;
    case OP_LE:
      x = x <= y;
      break;
    case OP_GE:
      x = x >= y;
      break;
    case OP_LAND:
      x = x != 0 && y != 0;
      break;
    default:
      x = x != 0 || y != 0;
      break;
  }
  VM_NEXT();
}
h_neg:
  VM_NEED(1);
  self->m_work[cold.top - 1] = 0u - self->m_work[cold.top - 1];
  VM_NEXT();

h_unsupported:
  // Once per program: a decode loop would otherwise report it for every frame.
  if (!cold.program->m_unsupportedReported.exchange(true, std::memory_order_relaxed)) {
    VM_SPILL();
    ReportUnsupported();
    VM_RELOAD();
  }
  VM_NEXT();

#undef VM_DISPATCH
#undef VM_NEXT
#undef VM_FAULT
#undef VM_MARK_READ
#undef VM_PUSH
#undef VM_NEED
#undef VM_JUMP
#undef VM_STEP_AT
#undef VM_LOOP_BACK
#undef VM_STOP_RULE
#undef VM_END_COMPOSITE
#undef VM_FINISH
#undef VM_BITS_LEFT
#undef VM_VALUE
#undef VM_BEGIN_VALUE
#undef VM_BEGIN_NODE
#undef VM_READ_BITS
}

// The further turns of a section of questions (see h_comp_name_fields), with every IE present, the
// depth and the result bits as the first turn found them. Each turn's nodes follow the last turn's
// in the arena: the last turn's next words point to them. The slots' current nodes and the next
// words of the section's last nodes are written when the loop ends or falls back; the caller writes
// the nesting stack and the counter from q.turn.

int CPU::RunQuestionTurns(QuestionTurns& q) {
  constexpr uint64_t kBytes = 5 * sizeof(_SIE_Value);
  const CDinProgram::Op* const op = q.op;
  const CDinProgram::Op* const test = op + 10;
  const uint8_t* const frame = q.frame;
  const uint64_t frameSize = q.frameSize;
  const uint64_t windowEnd = q.windowEnd;
  const uint32_t windowEnd32 = q.windowEnd32;
  CDecRes* const res = q.res;
  // The arena's arenaFree part, written back when the turns end.
  uint8_t* arenaFree = res->m_free;
  const uint8_t* const arenaEnd = res->m_end;
  _SIE_Slot* const slots = q.slots;
  uint32_t* const reg = q.reg;
  const uint32_t key = q.key;
  uint64_t pos = q.pos;
  uint32_t turn = q.turn;
  // Whether the slots' current nodes were the last turn's of one piece of the arena at the start;
  // after a turn here they are.
  const bool wasChained = q.chained;
  const uint32_t firstTurn = turn;
  const uint32_t n1 = op[4].c, s1 = 64 - n1, s2 = 64 - op[6].c;
  const uint32_t bits = op->c;  // the fields'
  // Each field has 1 to 32 bits (the load forms the step so): its value needs no cut to 32 bits.
  if (s1 < 32 || s2 < 32) __builtin_unreachable();
  const uint64_t none = 0;
  const Pair nones = {0, 0};
#define VM_QUESTION_LEAVE()                                                        \
  do {                                                                             \
    if (!(wasChained || turn != firstTurn)) {                                      \
      for (const uint32_t at : {op->k, op[1].k, op[3].k, op[5].k, op[7].k})        \
        SlotAt(slots, at)->current->next = nullptr;                                \
    } else {                                                                       \
      char* const last = reinterpret_cast<char*>(arenaFree) - kBytes;              \
      for (uint32_t at = offsetof(_SIE_Value, next); at < kBytes; at += 48)        \
        std::memcpy(last + at, &none, 8);                                          \
      SlotAt(slots, op->k)->current = reinterpret_cast<_SIE_Value*>(last);         \
      SlotAt(slots, op[1].k)->current = reinterpret_cast<_SIE_Value*>(last + 48);  \
      SlotAt(slots, op[3].k)->current = reinterpret_cast<_SIE_Value*>(last + 96);  \
      SlotAt(slots, op[5].k)->current = reinterpret_cast<_SIE_Value*>(last + 144); \
      SlotAt(slots, op[7].k)->current = reinterpret_cast<_SIE_Value*>(last + 192); \
    }                                                                              \
    q.pos = pos;                                                                   \
    q.turn = turn;                                                                 \
    res->m_free = arenaFree;                                                       \
    *counted += uint32_t(held - left);                                             \
  } while (0)
  // The count the loop test reads: a value of none of the five IEs.
  const uint32_t x = slots[test->b].current->value;
  // The turns until the test holds, counted down: the counting register is written when the
  // turns end.
  uint32_t* const counted = reg + test->a;
  const uint64_t held = TurnsUntilHeld(test->k, x, reg[test->d], test->a == test->d);
  uint64_t left = held;
  // The words of the nodes from their flags on that change only with the counter, each pair as
  // one store: the composites' instances and keys, the name's and the fields' keys.
  constexpr uint64_t kComposite = uint64_t(uint32_t(IE_KIND_COMPOSITE)) << 32;
  Pair xMiddle = {uint64_t(turn) << 32, key | kComposite};
  Pair yMiddle = {uint64_t(turn + 1) << 32, turn | kComposite};
  Pair nameMiddle = {0, (turn + 1) | uint64_t(uint32_t(IE_KIND_NAME)) << 32};
  Pair fieldMiddle = {0, NumberKeyKind(turn + 1)};
  // Each turn's next words point to where the next turn's nodes go; where the turns end, the
  // last ones' are written again. The first nodes' point there too.
  if (!wasChained) {
    char* const node = reinterpret_cast<char*>(arenaFree);
    SlotAt(slots, op->k)->current->next = reinterpret_cast<_SIE_Value*>(node);
    SlotAt(slots, op[1].k)->current->next = reinterpret_cast<_SIE_Value*>(node + 48);
    SlotAt(slots, op[3].k)->current->next = reinterpret_cast<_SIE_Value*>(node + 96);
    SlotAt(slots, op[5].k)->current->next = reinterpret_cast<_SIE_Value*>(node + 144);
    SlotAt(slots, op[7].k)->current->next = reinterpret_cast<_SIE_Value*>(node + 192);
  }
  for (;;) {
    // The section's loop test (h_reg_inc_ie_reg_jump_on), which leads back here or out.
    if (--left == 0) {
      VM_QUESTION_LEAVE();
      return kQuestionsCounted;
    }
    const uint64_t start = pos >> 3;
    const uint64_t i = NameEnd(frame, frameSize, start);
    const uint64_t named = pos + 8 * (i - start);
    const uint64_t after = named + bits;
    if (after > windowEnd32 || uint64_t(arenaEnd - arenaFree) < kBytes) {
      if (i <= frameSize && pos < windowEnd && uint64_t(arenaEnd - arenaFree) >= kBytes &&
          after > windowEnd) {
        // The name lies inside the frame, the fields run past the window's end (a section's other
        // usual end in a message cut short): the fields up to the one cut short there are read,
        // and the run ends, as the steps one by one end it.
        const uint32_t at[5] = {op->k, op[1].k, op[3].k, op[5].k, op[7].k};
        const QuestionCut cut = {frame, frameSize, pos,         named, i - start,
                                 n1,    windowEnd, windowEnd32, key,   turn};
        char* const node = reinterpret_cast<char*>(arenaFree);
        arenaFree += (named + n1 > windowEnd ? 4 : 5) * sizeof(_SIE_Value);
        res->m_free = arenaFree;
        q.pos = WriteQuestionCut(cut, node, wasChained || turn != firstTurn, slots, at);
        *counted += uint32_t(held - left);
        return kQuestionsEnded;
      }
      if (i > frameSize && pos < windowEnd && uint64_t(arenaEnd - arenaFree) >= 3 * sizeof(_SIE_Value)) {
        // The name runs past the frame's end (a section's usual end in a message cut short):
        // the two composites and the name begun, each to the window's end, and the run ends
        // there, as the steps one by one end it.
        char* const node = reinterpret_cast<char*>(arenaFree);
        arenaFree += 3 * sizeof(_SIE_Value);
        char* const last = node - kBytes;
        if (wasChained || turn != firstTurn) {
          char* const nodes[3] = {node, node + 48, node + 96};
          std::memcpy(last + offsetof(_SIE_Value, next), &nodes[0], 8);
          std::memcpy(last + 48 + offsetof(_SIE_Value, next), &nodes[1], 8);
          std::memcpy(last + 96 + offsetof(_SIE_Value, next), &nodes[2], 8);
          std::memcpy(last + 144 + offsetof(_SIE_Value, next), &none, 8);
          std::memcpy(last + 192 + offsetof(_SIE_Value, next), &none, 8);
          SlotAt(slots, op[5].k)->current = reinterpret_cast<_SIE_Value*>(last + 144);
          SlotAt(slots, op[7].k)->current = reinterpret_cast<_SIE_Value*>(last + 192);
        } else {
          // After the first nodes: the slots hold them as current ones.
          SlotAt(slots, op->k)->current->next = reinterpret_cast<_SIE_Value*>(node);
          SlotAt(slots, op[1].k)->current->next = reinterpret_cast<_SIE_Value*>(node + 48);
          SlotAt(slots, op[3].k)->current->next = reinterpret_cast<_SIE_Value*>(node + 96);
          SlotAt(slots, op[5].k)->current->next = nullptr;
          SlotAt(slots, op[7].k)->current->next = nullptr;
        }
        SlotAt(slots, op->k)->current = reinterpret_cast<_SIE_Value*>(node);
        SlotAt(slots, op[1].k)->current = reinterpret_cast<_SIE_Value*>(node + 48);
        SlotAt(slots, op[3].k)->current = reinterpret_cast<_SIE_Value*>(node + 96);
        const uint64_t range = uint32_t(pos) | uint64_t(windowEnd32) << 32;
        const uint64_t xInstance = uint64_t(turn) << 32;
        const uint64_t xKey = key;
        const uint64_t yInstance = uint64_t(turn + 1) << 32;
        const uint64_t yKey = turn;
        const uint64_t nameKey = turn + 1;
        std::memcpy(node, &range, 8);
        std::memcpy(node + 8, &xInstance, 8);
        std::memcpy(node + 16, &xKey, 8);
        std::memcpy(node + 24, &nones, 16);
        std::memcpy(node + 40, &none, 8);
        std::memcpy(node + 48, &range, 8);
        std::memcpy(node + 56, &yInstance, 8);
        std::memcpy(node + 64, &yKey, 8);
        std::memcpy(node + 72, &nones, 16);
        std::memcpy(node + 88, &none, 8);
        std::memcpy(node + 96, &range, 8);
        std::memcpy(node + 104, &none, 8);
        std::memcpy(node + 112, &nameKey, 8);
        std::memcpy(node + 120, &nones, 16);
        std::memcpy(node + 136, &none, 8);
        q.pos = pos;
        res->m_free = arenaFree;
        *counted += uint32_t(held - left);
        return kQuestionsEnded;
      }
      VM_QUESTION_LEAVE();
      return kQuestionsLeft;
    }
    char* const node = reinterpret_cast<char*>(arenaFree);
    arenaFree += kBytes;
    // The fields' eight bytes from their first byte on, or the frame's last eight where the frame
    // ends sooner (the first turn's load found eight bytes there).
    const uint64_t first = std::min(named >> 3, frameSize - 8);
    uint64_t word;
    std::memcpy(&word, frame + first, 8);
    word = __builtin_bswap64(word) << (named - 8 * first);
    // The composites: begin and end bits, instance, key, no value.
    const uint64_t range = uint32_t(pos) | uint64_t(uint32_t(after) - 1) << 32;
    std::memcpy(node, &range, 8);
    std::memcpy(node + 8, &xMiddle, 16);
    std::memcpy(node + 24, &nones, 16);
    std::memcpy(node + 48, &range, 8);
    std::memcpy(node + 56, &yMiddle, 16);
    std::memcpy(node + 72, &nones, 16);
    // The name: its bytes in the frame.
    const uint64_t nameRange = uint32_t(pos) | uint64_t(uint32_t(named) - 1) << 32;
    const uint64_t nameValue = uint32_t(i - start);
    const uint8_t* const nameData = frame + start;
    std::memcpy(node + 96, &nameRange, 8);
    std::memcpy(node + 104, &nameMiddle, 16);
    std::memcpy(node + 120, &nameValue, 8);
    std::memcpy(node + 128, &nameData, 8);
    // The fields, both from the one word.
    const uint64_t firstRange = uint32_t(named) | uint64_t(uint32_t(named + n1) - 1) << 32;
    const uint64_t firstValue = uint32_t(word >> s1);
    std::memcpy(node + 144, &firstRange, 8);
    std::memcpy(node + 152, &fieldMiddle, 16);
    std::memcpy(node + 168, &firstValue, 8);
    std::memcpy(node + 176, &none, 8);
    const uint64_t secondRange = uint32_t(named + n1) | uint64_t(uint32_t(after) - 1) << 32;
    const uint64_t secondValue = uint32_t((word << n1) >> s2);
    std::memcpy(node + 192, &secondRange, 8);
    std::memcpy(node + 200, &fieldMiddle, 16);
    std::memcpy(node + 216, &secondValue, 8);
    std::memcpy(node + 224, &none, 8);
    char* const nexts[5] = {node + kBytes, node + kBytes + 48, node + kBytes + 96, node + kBytes + 144,
                            node + kBytes + 192};
    std::memcpy(node + offsetof(_SIE_Value, next), &nexts[0], 8);
    std::memcpy(node + 48 + offsetof(_SIE_Value, next), &nexts[1], 8);
    std::memcpy(node + 96 + offsetof(_SIE_Value, next), &nexts[2], 8);
    std::memcpy(node + 144 + offsetof(_SIE_Value, next), &nexts[3], 8);
    std::memcpy(node + 192 + offsetof(_SIE_Value, next), &nexts[4], 8);
    constexpr Pair kNextInstances = {uint64_t(2) << 32, 0};
    constexpr Pair kNextKeys = {0, 2};
    xMiddle += kNextInstances;
    yMiddle += kNextInstances + kNextKeys;
    nameMiddle += kNextKeys;
    fieldMiddle += kNextKeys;
    pos = after;
    turn += 2;
  }
#undef VM_QUESTION_LEAVE
}
