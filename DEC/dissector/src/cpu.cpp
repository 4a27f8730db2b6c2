#include "dissector/cpu.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "bitreader.h"
#include "dissector/decctxt.h"
#include "dissector/decres.h"
#include "dissector/opcodes.h"

namespace {

// Two-IE logical and / or, emitted by the compiler for operands that are both IEs or constants.
constexpr uint8_t kOpIeLand = 37;
constexpr uint8_t kOpIeLor = 38;

constexpr uint64_t kMaxPos = 0xFFFFFFFFu;

inline bool Bit(const uint8_t* bits, uint32_t k) { return (bits[k >> 3] >> (k & 7)) & 1; }
inline void SetBit(uint8_t* bits, uint32_t k) { bits[k >> 3] = uint8_t(bits[k >> 3] | (1u << (k & 7))); }
inline void ClearBit(uint8_t* bits, uint32_t k) { bits[k >> 3] = uint8_t(bits[k >> 3] & ~(1u << (k & 7))); }

struct Bytes {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

inline bool BytesEqual(Bytes x, Bytes y) {
  return x.size == y.size && (x.size == 0 || std::memcmp(x.data, y.data, x.size) == 0);
}

constexpr uint64_t kNotFound = ~uint64_t(0);

// First index i >= from at which `delim` occurs wholly before `limit` (i + size <= limit);
// kNotFound when there is none.
uint64_t FindDelimiter(const uint8_t* bytes, uint64_t from, uint64_t limit, Bytes delim) {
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

}  // namespace

CPU* CPU::CreateInstance(int workEntries) {
  if (workEntries <= 0) return nullptr;
  auto* cpu = new (std::nothrow) CPU();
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

int CPU::Run(CDecCtxt* ctxt, const CDinProgram* program) {
  if (ctxt == nullptr || program == nullptr || ctxt->decRes == nullptr) return DEC_RES_DATA_ENDED;
  CDecRes* res = ctxt->decRes;
  _SDecResRoot* root = res->m_root;
  const uint32_t pid = ctxt->protocolId;
  if (root == nullptr || pid >= root->protocolCount) return DEC_RES_DATA_ENDED;
  _SProtocol_Hdr& hdr = root->headers[pid];
  const uint32_t ieCount = program->m_ieCount;
  if (hdr.first->ie_count != ieCount) return DEC_RES_DATA_ENDED;

  const CDinProgram::Op* const code = program->m_ops.data();
  const uint32_t constCount = program->m_constCount;
  const uint32_t* const constTextLen = program->m_constTextLen.data();
  const uint8_t* const frame = ctxt->frameBytes;
  const uint64_t frameSize = frame != nullptr ? ctxt->frameLength : 0;
  const uint64_t frameBits = frameSize * 8;
  // The window as the context gives it, cut to the frame's bytes so that no read reaches past them.
  const uint64_t windowEnd = std::min<uint64_t>(uint64_t(ctxt->startBit) + ctxt->bitLength, frameBits);
  const uint32_t windowEnd32 = uint32_t(std::min<uint64_t>(windowEnd, kMaxPos));

  uint64_t pos = ctxt->bitPos;
  int acc = 0;
  uint32_t top = 0;
  uint32_t depth = 0;
  uint32_t counter = 0;
  uint32_t pc = 0;
  uint64_t loopPos = pos;
  uint32_t loopBudget = kLoopBudget;
  uint32_t* const work = m_work.get();
  const uint32_t workEntries = m_workEntries;
  uint32_t* const reg = m_registers;
  uint8_t* const valid = m_valid;
  const uint32_t validBytes = ieCount / 8 + 1;

  // Registers a program uses start at zero in every run, so no value leaks from an earlier
  // frame or protocol into this one.
  std::memset(reg, 0, sizeof(uint32_t) * program->m_registerCount);

  _SProtocol_Value* inst = hdr.first;
  _SIE_Slot* slots = inst->slots;
  auto bindInstance = [&](_SProtocol_Value* p) {
    inst = p;
    slots = p->slots;
    const uint8_t* constMask = program->m_constMask.data();
    for (uint32_t i = 0; i < validBytes; ++i) valid[i] = uint8_t(p->ie_bits[i] | constMask[i]);
  };
  bindInstance(inst);

  auto bitsLeft = [&]() -> int64_t { return int64_t(windowEnd) - int64_t(pos); };
  auto value = [&](uint32_t x) -> uint32_t { return Bit(valid, x) ? slots[x].current->value : 0; };
  // The node a write to IE x goes to; a node not yet used in this run starts empty.
  auto touch = [&](uint32_t x) -> _SIE_Value* {
    if (!Bit(valid, x)) {
      _SIE_Value* node = slots[x].first;
      std::memset(static_cast<void*>(node), 0, sizeof(_SIE_Value));
      slots[x].current = node;
      SetBit(valid, x);
    }
    return slots[x].current;
  };
  // A number replaces whatever bytes the node referred to, so `data` never claims more bytes
  // than it has; constants keep their text, which their restore after the run relies on.
  auto setNumber = [&](uint32_t x, uint32_t v) {
    _SIE_Value* node = touch(x);
    node->value = v;
    if (x >= constCount) node->data = nullptr;
  };
  auto bytesOf = [&](uint32_t x, const _SIE_Value* node) -> Bytes {
    if (!Bit(valid, x) || node->data == nullptr) return {};
    return {node->data, x < constCount ? constTextLen[x] : node->value};
  };
  auto nestTop = [&]() -> uint32_t { return depth ? m_nesting[depth - 1] : 0; };

  auto finish = [&](int bits) -> int {
    ctxt->bitPos = uint32_t(std::min(pos, kMaxPos));
    // Constants the program wrote numbers into (the bits-left value) get their laid-out value back.
    for (uint16_t id : program->m_writtenConsts) {
      _SIE_Value* node = hdr.first->slots[id].first;
      node->kind = program->m_constValues[id].kind;
      node->value = program->m_constValues[id].value;
    }
    return bits;
  };

#define VM_FAULT() return finish(acc | DEC_RES_DATA_ENDED)
#define VM_PUSH(v)                          \
  do {                                      \
    if (top == workEntries) VM_FAULT();     \
    work[top++] = (v);                      \
  } while (0)
#define VM_NEED(n) \
  if (top < (n)) VM_FAULT()
#define VM_JUMP(target)                                         \
  do {                                                          \
    uint32_t dest_ = (target);                                  \
    if (dest_ <= pc) {                                          \
      if (pos != loopPos) {                                     \
        loopPos = pos;                                          \
        loopBudget = kLoopBudget;                               \
      } else if (--loopBudget == 0) {                           \
        VM_FAULT();                                             \
      }                                                         \
    }                                                           \
    pc = dest_;                                                 \
    goto next_op;                                               \
  } while (0)
#define VM_STOP_RULE()                                        \
  if (acc != 0 && code[pc + 1].code != OP_MARK_PAYLOAD) return finish(acc)

  for (;;) {
    const CDinProgram::Op op = code[pc];
    switch (op.code) {
      case OP_STOP:
      case OP_END:
        return finish(acc);
      case OP_NOP:
        break;

      case OP_LAYER_BEGIN: {
        if (Bit(root->protocolBits, pid)) {
          _SProtocol_Value* further = res->LayOutMemForProtocolAppend(pid, constCount);
          if (further == nullptr) return finish(acc | DEC_RES_ARENA_FULL);
          bindInstance(further);
        } else {
          inst = hdr.first;
          inst->flags = 0;
          inst->next = nullptr;
          SetBit(root->protocolBits, pid);
        }
        inst->begin_bit = uint32_t(pos);
        if (depth == kNestingDepth) VM_FAULT();
        m_nesting[depth++] = counter;
        inst->instance = counter++;
        break;
      }
      case OP_LAYER_END_LSB:
      case OP_LAYER_END_MSB:
        if (depth == 0) VM_FAULT();
        --depth;
        SetBit(root->protocolBits, pid);
        inst->end_bit = uint32_t(pos) - 1;
        if (op.code == OP_LAYER_END_LSB) inst->flags |= PROTOCOL_FLAG_LSB;
        VM_STOP_RULE();
        break;

      case OP_IE_BEGIN:
      case OP_COMP_BEGIN:
      case OP_IE_BEGIN_SKIP: {
        const uint32_t a = op.a;
        _SIE_Value* node;
        if (Bit(inst->ie_bits, a)) {
          node = res->AllocValue();
          if (node == nullptr) return finish(acc | DEC_RES_ARENA_FULL);
          slots[a].current->next = node;
          slots[a].current = node;
        } else {
          node = slots[a].first;
          std::memset(static_cast<void*>(node), 0, sizeof(_SIE_Value));
          slots[a].current = node;
        }
        SetBit(valid, a);
        if (op.code == OP_IE_BEGIN_SKIP) {
          Bytes set = bytesOf(op.b, slots[op.b].first);
          if (set.size != 0) {
            bool member[256] = {};
            for (uint32_t i = 0; i < set.size; ++i) member[set.data[i]] = true;
            uint64_t i = pos >> 3;
            uint64_t from = i;
            while (i < frameSize && member[frame[i]]) ++i;
            pos = std::min(pos + 8 * (i - from), kMaxPos);
          }
        }
        node->begin_bit = uint32_t(pos);
        SetBit(inst->ie_bits, a);
        node->end_bit = windowEnd32;
        node->key = nestTop();
        if (op.code == OP_COMP_BEGIN) {
          if (depth == kNestingDepth) VM_FAULT();
          m_nesting[depth++] = counter;
          node->instance = counter++;
        }
        break;
      }

      case OP_COMP_END_LSB:
      case OP_COMP_END_MSB: {
        if (depth == 0) VM_FAULT();
        --depth;
        _SIE_Value* node = touch(op.a);
        node->end_bit = uint32_t(pos) - 1;
        node->kind = IE_KIND_COMPOSITE;
        if (op.code == OP_COMP_END_LSB) node->flags |= IE_FLAG_LSB;
        VM_STOP_RULE();
        break;
      }

      case OP_READ_LSB:
      case OP_READ_MSB:
      case OP_READ_LSB_POP:
      case OP_READ_MSB_POP: {
        uint32_t product;
        if (op.code == OP_READ_LSB || op.code == OP_READ_MSB) {
          product = value(op.b) * op.c;
        } else {
          VM_NEED(1);
          product = work[--top] * op.b;
        }
        const int32_t n = int32_t(product);
        const uint32_t a = op.a;
        _SIE_Value* node = touch(a);
        // An empty first value leaves the IE absent; an empty later value stays in its chain.
        if (n == 0 && op.code != OP_READ_LSB_POP && slots[a].current == slots[a].first) ClearBit(inst->ie_bits, a);
        const int64_t left = bitsLeft();
        uint64_t take;
        if (n < 0 || int64_t(n) > left) {
          node->flags |= IE_FLAG_CUT_SHORT;
          acc |= DEC_RES_DATA_ENDED;
          take = left > 0 ? uint64_t(left) : 0;
        } else {
          take = uint64_t(n);
        }
        const bool lsb = op.code == OP_READ_LSB || op.code == OP_READ_LSB_POP;
        if (take > 32) {
          node->kind = IE_KIND_LONG;
        } else {
          node->kind = IE_KIND_NUMBER;
          node->value = lsb ? bitreader::ReadLsb(frame, frameSize, pos, unsigned(take))
                            : bitreader::ReadMsb(frame, frameSize, pos, unsigned(take));
          node->data = nullptr;
        }
        pos += take;
        node->end_bit = uint32_t(pos) - 1;
        if (lsb) node->flags |= IE_FLAG_LSB;
        VM_STOP_RULE();
        break;
      }

      case OP_DELIM_TAKE:
      case OP_DELIM_PEEK: {
        _SIE_Value* node = touch(op.a);
        if (bitsLeft() <= 0) {
          node->flags |= IE_FLAG_CUT_SHORT;
          return finish(acc | DEC_RES_DATA_ENDED);
        }
        const uint64_t s = pos >> 3;
        if (s >= frameSize) return finish(acc | DEC_RES_SCAN_BEYOND);
        const Bytes delim = bytesOf(op.b, slots[op.b].first);
        node->data = frame + s;
        node->kind = IE_KIND_BYTES;
        if (op.code == OP_DELIM_TAKE) {
          const uint64_t i = FindDelimiter(frame, s, frameSize, delim);
          // Without a delimiter the value runs to the frame's end and the position stops there:
          // the next read finds no bits left, and no bit range reaches past the frame.
          const uint64_t advance = i != kNotFound ? i - s + delim.size : frameSize - s;
          pos = std::min(pos + 8 * advance, frameBits);
          node->end_bit = uint32_t(pos) - 1;
          node->value = uint32_t((i != kNotFound ? i : frameSize) - s);
        } else {
          // A look-ahead match must leave at least one byte after it.
          const uint64_t i = FindDelimiter(frame, s, frameSize - 1, delim);
          if (i != kNotFound) {
            node->end_bit = uint32_t(std::min(pos + 8 * (i - s + delim.size), frameBits) - 1);
            node->value = uint32_t(i - s);
          } else {
            node->begin_bit = 0;
            node->end_bit = 0;
            node->value = 0;
          }
        }
        break;
      }

      case OP_PEEK32: {
        if (bitsLeft() <= 0) {
          touch(op.a)->flags |= IE_FLAG_CUT_SHORT;
          return finish(acc);
        }
        const uint64_t p = (pos >> 3) + value(op.b);
        if (p >= frameSize) return finish(acc);
        const uint64_t n = std::min<uint64_t>(4, frameSize - p);
        uint32_t v = 0;
        for (uint64_t i = 0; i < n; ++i) v |= uint32_t(frame[p + i]) << (8 * i);
        setNumber(op.a, v);
        break;
      }

      case OP_READ_NAME: {
        _SIE_Value* node = touch(op.a);
        if (bitsLeft() <= 0) {
          node->flags |= IE_FLAG_CUT_SHORT;
          return finish(acc | DEC_RES_DATA_ENDED);
        }
        const uint64_t start = pos >> 3;
        uint64_t i = start;
        while (i < frameSize) {
          const uint8_t len = frame[i];
          if (len >= 64) {
            i += 2;
            break;
          }
          if (len == 0) {
            i += 1;
            break;
          }
          i += uint64_t(len) + 1;
        }
        if (i > frameSize) return finish(acc | DEC_RES_DATA_ENDED);
        pos = std::min(pos + 8 * (i - start), frameBits);
        node->end_bit = uint32_t(pos) - 1;
        node->kind = IE_KIND_NAME;
        node->value = uint32_t(i - start);
        node->data = frame + start;
        break;
      }

      case OP_MARK_PAYLOAD:
        if (!ctxt->payload.set && Bit(valid, op.a)) {
          const _SIE_Value* node = slots[op.a].current;
          ctxt->payload.beginBit = node->begin_bit;
          ctxt->payload.bitLength = node->end_bit - node->begin_bit + 1;
          ctxt->payload.set = 1;
        }
        break;

      case OP_ALIGN: {
        const uint64_t w = value(op.a);
        if (w != 0 && pos % w != 0) pos = std::min((pos / w + 1) * w, kMaxPos);
        break;
      }

      case OP_LOOP_WITHIN:
        if (reg[op.a] - uint32_t(bitsLeft()) < reg[op.b]) VM_JUMP(op.c);
        break;
      case OP_JUMP_TRUE: {
        VM_NEED(1);
        if (work[--top] != 0) VM_JUMP(op.c);
        break;
      }
      case OP_JUMP:
        VM_JUMP(op.c);
      case OP_JUMP_IE_EQ:
        if (value(op.a) == value(op.b)) VM_JUMP(op.c);
        break;
      case OP_JUMP_BYTES_EQ:
        if (BytesEqual(bytesOf(op.a, slots[op.a].current), bytesOf(op.b, slots[op.b].current))) VM_JUMP(op.c);
        break;
      case OP_IE3_BITS_LEFT:
        setNumber(3, uint32_t(bitsLeft()));
        break;

      case OP_IE_FROM_REG:
        setNumber(op.b, reg[op.a]);
        break;
      case OP_REG_FROM_IE:
        reg[op.b] = value(op.a);
        break;
      case OP_IE_COPY_PUSH: {
        const uint32_t v = value(op.b);
        setNumber(op.a, v);
        VM_PUSH(v);
        break;
      }
      case OP_REG_BITS_LEFT:
        reg[op.a] = uint32_t(bitsLeft());
        break;
      case OP_REG_INC:
        ++reg[op.a];
        break;
      case OP_REG_DEC:
        --reg[op.a];
        break;
      case OP_PUSH_IE_PAIR:
        VM_PUSH(value(op.a));
        VM_PUSH(value(op.b));
        break;
      case OP_PUSH_IE:
        VM_PUSH(value(op.a));
        break;
      case OP_POP:
        VM_NEED(1);
        --top;
        break;
      case OP_POP_REG:
        VM_NEED(1);
        reg[op.a] = work[--top];
        break;
      case OP_POP_IE:
        VM_NEED(1);
        setNumber(op.a, work[--top]);
        break;

      case OP_IE_ADD:
      case OP_IE_SUB:
      case OP_IE_MUL:
      case OP_IE_DIV:
      case OP_IE_MOD:
      case OP_IE_OR:
      case OP_IE_AND:
      case OP_IE_XOR:
      case OP_IE_EQ:
      case OP_IE_NE:
      case OP_IE_LT:
      case OP_IE_GT:
      case OP_IE_LE:
      case OP_IE_GE:
      case kOpIeLand:
      case kOpIeLor: {
        const uint32_t x = value(op.a);
        const uint32_t y = value(op.b);
        const int32_t sx = int32_t(x);
        const int32_t sy = int32_t(y);
        uint32_t r = 0;
        switch (op.code) {
          case OP_IE_ADD: r = x + y; break;
          case OP_IE_SUB: r = x - y; break;
          case OP_IE_MUL: r = x * y; break;
          case OP_IE_DIV:
            if (y == 0) goto advance;
            // The one signed quotient that overflows wraps, as the machine's u32 arithmetic does.
            r = (sx == INT32_MIN && sy == -1) ? x : uint32_t(sx / sy);
            break;
          case OP_IE_MOD:
            if (y == 0) goto advance;
            r = (sy == -1) ? 0 : uint32_t(sx % sy);
            break;
          case OP_IE_OR: r = x | y; break;
          case OP_IE_AND: r = x & y; break;
          case OP_IE_XOR: r = x ^ y; break;
          case OP_IE_EQ: r = x == y; break;
          case OP_IE_NE: r = x != y; break;
          case OP_IE_LT: r = sx < sy; break;
          case OP_IE_GT: r = sx > sy; break;
          case OP_IE_LE: r = sx <= sy; break;
          case OP_IE_GE: r = sx >= sy; break;
          case kOpIeLand: r = x != 0 && y != 0; break;
          default: r = x != 0 || y != 0; break;
        }
        VM_PUSH(r);
        break;
      }
      case OP_IE_NEG:
        VM_PUSH(0u - value(op.a));
        break;
      case OP_IE_BYTES_EQ:
        VM_PUSH(BytesEqual(bytesOf(op.a, slots[op.a].current), bytesOf(op.b, slots[op.b].current)) ? 1u : 0u);
        break;

      case OP_REG_ADD_IE:
      case OP_REG_SUB_IE:
      case OP_REG_MUL_IE:
      case OP_REG_DIV_IE:
      case OP_REG_MOD_IE:
      case OP_REG_OR_IE:
      case OP_REG_AND_IE:
      case OP_REG_XOR_IE: {
        const uint32_t x = value(op.a);
        uint32_t& r = reg[op.b];
        switch (op.code) {
          case OP_REG_ADD_IE: r = x + r; break;
          case OP_REG_SUB_IE: r = x - r; break;
          case OP_REG_MUL_IE: r = x * r; break;
          case OP_REG_DIV_IE: if (r != 0) r = x / r; break;
          case OP_REG_MOD_IE: if (r != 0) r = x % r; break;
          case OP_REG_OR_IE: r = x | r; break;
          case OP_REG_AND_IE: r = x & r; break;
          default: r = x ^ r; break;
        }
        break;
      }
      case OP_IE_REG_EQ:
      case OP_IE_REG_NE:
      case OP_IE_REG_LT:
      case OP_IE_REG_GT:
      case OP_IE_REG_LE:
      case OP_IE_REG_GE: {
        const uint32_t x = value(op.a);
        const uint32_t r = reg[op.b];
        bool t;
        switch (op.code) {
          case OP_IE_REG_EQ: t = x == r; break;
          case OP_IE_REG_NE: t = x != r; break;
          case OP_IE_REG_LT: t = x < r; break;
          case OP_IE_REG_GT: t = x > r; break;
          case OP_IE_REG_LE: t = x <= r; break;
          default: t = x >= r; break;
        }
        VM_PUSH(t ? 1u : 0u);
        break;
      }
      case OP_TOP_REG_EQ:
      case OP_TOP_REG_NE:
      case OP_TOP_REG_LT:
      case OP_TOP_REG_GT:
      case OP_TOP_REG_LE:
      case OP_TOP_REG_GE:
      case OP_TOP_REG_LAND:
      case OP_TOP_REG_LOR: {
        VM_NEED(1);
        uint32_t& t = work[top - 1];
        const uint32_t r = reg[op.a];
        bool v;
        switch (op.code) {
          case OP_TOP_REG_EQ: v = t == r; break;
          case OP_TOP_REG_NE: v = t != r; break;
          case OP_TOP_REG_LT: v = t < r; break;
          case OP_TOP_REG_GT: v = t > r; break;
          case OP_TOP_REG_LE: v = t <= r; break;
          case OP_TOP_REG_GE: v = t >= r; break;
          case OP_TOP_REG_LAND: v = t != 0 && r != 0; break;
          default: v = t != 0 || r != 0; break;
        }
        t = v ? 1u : 0u;
        break;
      }

      case OP_ADD:
      case OP_SUB:
      case OP_MUL:
      case OP_DIV:
      case OP_MOD:
      case OP_OR:
      case OP_AND:
      case OP_XOR:
      case OP_EQ:
      case OP_NE:
      case OP_LT:
      case OP_GT:
      case OP_LE:
      case OP_GE:
      case OP_LAND:
      case OP_LOR: {
        VM_NEED(2);
        const uint32_t y = work[--top];
        uint32_t& x = work[top - 1];
        switch (op.code) {
          case OP_ADD: x = x + y; break;
          case OP_SUB: x = x - y; break;
          case OP_MUL: x = x * y; break;
          case OP_DIV: if (y != 0) x = x / y; break;
          case OP_MOD: if (y != 0) x = x % y; break;
          case OP_OR: x = x | y; break;
          case OP_AND: x = x & y; break;
          case OP_XOR: x = x ^ y; break;
          case OP_EQ: x = x == y; break;
          case OP_NE: x = x != y; break;
          case OP_LT: x = x < y; break;
          case OP_GT: x = x > y; break;
          case OP_LE: x = x <= y; break;
          case OP_GE: x = x >= y; break;
          case OP_LAND: x = x != 0 && y != 0; break;
          default: x = x != 0 || y != 0; break;
        }
        break;
      }
      case OP_NEG:
        VM_NEED(1);
        work[top - 1] = 0u - work[top - 1];
        break;

      default:
        std::fputs("Not supported yet\n", stdout);
        break;
    }
  advance:
    ++pc;
  next_op:;
  }

#undef VM_FAULT
#undef VM_PUSH
#undef VM_NEED
#undef VM_JUMP
#undef VM_STOP_RULE
}
