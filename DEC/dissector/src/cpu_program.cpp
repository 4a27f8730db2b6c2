#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "cpu_handlers.h"
#include "dissector/cpu.h"
#include "dissector/decres.h"
#include "dissector/dinfile.h"
#include "dissector/opcodes.h"
#include "ie_state.h"
#include "platform/presence_bits.h"

namespace {

// What the load check needs of each opcode, so that a program can be checked once when it is
// loaded and then run without a bounds test per operand.
struct OpInfo {
  _EOpOperand a = _EOpOperand::None;
  _EOpOperand b = _EOpOperand::None;
  bool jumps = false;
  bool fallsThrough = true;
  bool supported = false;
  uint8_t pops = 0;
  uint8_t pushes = 0;
};

constexpr uint32_t kMachineWorkEntries = 65536;

constexpr std::array<OpInfo, 256> MakeTable() {
  std::array<OpInfo, 256> t{};
  for (const _SOpcodeFacts& f : kOpcodeFacts) {
    const bool jumps = f.flow == _EOpFlow::Branch || f.flow == _EOpFlow::Goto;
    const bool fallsThrough = f.flow == _EOpFlow::Next || f.flow == _EOpFlow::Branch;
    t[f.code] = OpInfo{f.a, f.b, jumps, fallsThrough, true, f.pops, f.pushes};
  }
  return t;
}

constexpr std::array<OpInfo, 256> kOps = MakeTable();

std::atomic<bool> g_fusion{true};

constexpr int64_t kUnvisited = -2;
constexpr int64_t kUnknown = -1;

// A depth of every instruction, propagated from 0 at the entry along every path to a fixed point:
// `after(op, d)` is the depth after op run at the known depth d, kUnknown when it cannot be known.
// Where paths meet with different depths the depth is kUnknown; kUnvisited where no path leads.
template <typename After>
std::vector<int64_t> PropagateDepth(const std::vector<CDinProgram::Op>& ops, After after) {
  std::vector<int64_t> depth(ops.size(), kUnvisited);
  std::vector<uint32_t> work{0};
  depth[0] = 0;
  auto reach = [&](uint32_t target, int64_t d) {
    int64_t& slot = depth[target];
    if (slot == kUnvisited) {
      slot = d;
      work.push_back(target);
    } else if (slot != kUnknown && slot != d) {
      slot = kUnknown;
      work.push_back(target);
    }
  };
  while (!work.empty()) {
    const uint32_t i = work.back();
    work.pop_back();
    const OpInfo& info = kOps[ops[i].code];
    const int64_t next = depth[i] == kUnknown ? kUnknown : after(ops[i], depth[i]);
    if (info.fallsThrough && i + 1 < ops.size()) reach(i + 1, next);
    if (info.jumps) reach(ops[i].c, next);
  }
  return depth;
}

// Work-stack depth of every reachable instruction. Where paths meet with different depths (loops
// that leave values behind, a zero divisor that pushes nothing) the depth is unknown and left to
// the machine's run-time bounds. An instruction whose depth is known is reached with that depth on
// every path, so one that pops more than it has, or pushes past the machine's work stack, refuses
// the program. At run time the work stack holds at most the known depth (a zero divisor pushes
// less, never more). `depth` receives each instruction's depth, negative where it is unknown or
// never reached.
bool CheckStackDepth(const std::vector<CDinProgram::Op>& ops, std::vector<int64_t>& depth) {
  depth = PropagateDepth(ops, [](const CDinProgram::Op& op, int64_t d) {
    const OpInfo& info = kOps[op.code];
    if (!info.supported) return d;
    return d >= info.pops ? d - info.pops + info.pushes : kUnknown;
  });
  for (size_t i = 0; i < ops.size(); ++i) {
    const OpInfo& info = kOps[ops[i].code];
    if (depth[i] < 0 || !info.supported) continue;
    if (depth[i] < info.pops) return false;
    if (depth[i] - info.pops + info.pushes > int64_t(kMachineWorkEntries)) return false;
  }
  return true;
}

// A comparison of a value x with a constant as one range test: true when x - low <= span
// (unsigned), negated when `inverted`.
struct ConstRange {
  uint32_t low;
  uint32_t span;
  bool inverted;
};

ConstRange RangeOf(uint8_t code, uint32_t k) {
  constexpr uint32_t kSign = 0x80000000u;  // shifts the signed order onto the unsigned one
  constexpr ConstRange kNonZero{0, 0, true};
  constexpr ConstRange kAlways{0, UINT32_MAX, false};
  constexpr ConstRange kNever{0, UINT32_MAX, true};
  switch (code) {
    case OP_IE_EQ:
      return {k, 0, false};
    case OP_IE_NE:
      return {k, 0, true};
    case OP_IE_LT:  // x < k, from the least value up to k - 1
      return k == kSign ? kNever : ConstRange{kSign, (k ^ kSign) - 1, false};
    case OP_IE_GE:
      return k == kSign ? kAlways : ConstRange{kSign, (k ^ kSign) - 1, true};
    case OP_IE_LE:
      return {kSign, k ^ kSign, false};
    case OP_IE_GT:
      return {kSign, k ^ kSign, true};
    case OP_IE_LAND:
      return k == 0 ? kNever : kNonZero;
    default:  // OP_IE_LOR
      return k != 0 ? kAlways : kNonZero;
  }
}

// Drops the instructions that do nothing: a plain jump to the instruction after it, and what no path
// reaches once every comparison of two constants that a conditional jump pops at once (`constant`
// tells the constants the program never writes, `valueOf` their values) has become a plain jump to
// where it leads. The jumps to a dropped jump lead on to the instruction after it. A jump before a
// payload mark stays: the stop rule of a read or an end before the jump looks at the instruction
// after that step. Only comparisons that lead forward are decided. `depth` is each instruction's
// work-stack depth. Whether any was dropped.
template <typename Constant, typename ValueOf>
bool DropIdleInstructions(std::vector<CDinProgram::Op>& ops, const std::vector<int64_t>& depth,
                          Constant constant, ValueOf valueOf) {
  const uint32_t count = uint32_t(ops.size());
  bool decided = false;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    CDinProgram::Op& op = ops[i];
    if (op.code < OP_IE_EQ || op.code > OP_IE_LOR || ops[i + 1].code != OP_JUMP_TRUE || depth[i] < 0 ||
        !constant(op.a) || !constant(op.b))
      continue;
    const ConstRange range = RangeOf(op.code, valueOf(op.b));
    const uint32_t target =
        (valueOf(op.a) - range.low <= range.span) != range.inverted ? ops[i + 1].c : i + 2;
    if (target <= i + 1) continue;
    op = CDinProgram::Op{OP_JUMP, cpu_handler::Of(OP_JUMP), 0, 0, 0, target, 0, nullptr};
    decided = true;
  }
  std::vector<bool> reached(count, !decided);
  for (std::vector<uint32_t> work{0}; decided && !work.empty();) {
    const uint32_t i = work.back();
    work.pop_back();
    if (reached[i]) continue;
    reached[i] = true;
    const OpInfo& info = kOps[ops[i].code];
    if (info.fallsThrough && i + 1 < count) work.push_back(i + 1);
    if (info.jumps) work.push_back(ops[i].c);
  }
  std::vector<bool> dropped(count, false);
  std::vector<uint32_t> index(count);  // where each instruction goes; a dropped one's is the next kept one's
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    index[i] = kept;
    // The last reached instruction is no such jump: it does not fall through, and its target would
    // lie past the program.
    dropped[i] =
        !reached[i] || (ops[i].code == OP_JUMP && ops[i].c == i + 1 && ops[i + 1].code != OP_MARK_PAYLOAD);
    if (!dropped[i]) ++kept;
  }
  if (kept == count) return false;
  uint32_t to = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (dropped[i]) continue;
    ops[to] = ops[i];
    if (kOps[ops[to].code].jumps) ops[to].c = index[ops[to].c];
    ++to;
  }
  ops.resize(kept);
  return true;
}

// Bit 63 of BegunBefore's masks: a layer begin has run.
constexpr uint64_t kLayerBegun = uint64_t(1) << 63;

// Per instruction, which of up to 63 IEs (`tracked`, bit k for tracked[k]) have certainly been
// begun in the current protocol instance when it runs, on every path from the entry: their current
// node belongs to this run. A layer begin starts a further instance, which forgets them; it sets
// kLayerBegun.
std::vector<uint64_t> BegunBefore(const std::vector<CDinProgram::Op>& ops,
                                  const std::vector<uint16_t>& tracked) {
  std::vector<uint64_t> begun(ops.size(), ~uint64_t(0));
  std::vector<bool> reached(ops.size(), false);
  std::vector<uint32_t> work{0};
  begun[0] = 0;
  reached[0] = true;
  auto reach = [&](uint32_t target, uint64_t mask) {
    const uint64_t met = reached[target] ? begun[target] & mask : mask;
    if (reached[target] && met == begun[target]) return;
    begun[target] = met;
    reached[target] = true;
    work.push_back(target);
  };
  while (!work.empty()) {
    const uint32_t i = work.back();
    work.pop_back();
    const CDinProgram::Op& op = ops[i];
    uint64_t after = begun[i];
    if (op.code == OP_LAYER_BEGIN) after = kLayerBegun;
    if (op.code == OP_COMP_BEGIN || op.code == OP_IE_BEGIN || op.code == OP_IE_BEGIN_SKIP)
      for (size_t k = 0; k < tracked.size(); ++k)
        if (tracked[k] == op.a) after |= uint64_t(1) << k;
    const OpInfo& info = kOps[op.code];
    if (info.fallsThrough && i + 1 < ops.size()) reach(i + 1, after);
    if (info.jumps) reach(op.c, after);
  }
  return begun;
}

// The IEs of operand a (and of b too with `withB`), 63 at most and each once, of the instructions
// that `wanted` picks: what BegunBefore can track.
template <typename Wanted>
std::vector<uint16_t> TrackedIes(const std::vector<CDinProgram::Op>& ops, Wanted wanted, bool withB = false) {
  std::vector<uint16_t> ies;
  auto track = [&](uint16_t x) {
    if (ies.size() < 63 && std::find(ies.begin(), ies.end(), x) == ies.end()) ies.push_back(x);
  };
  for (const CDinProgram::Op& op : ops)
    if (wanted(op)) {
      track(op.a);
      if (withB) track(op.b);
    }
  return ies;
}

// Whether IE x, one of `ies`, is certainly begun before instruction i, as BegunBefore found for them.
bool BegunAt(const std::vector<uint16_t>& ies, const std::vector<uint64_t>& begun, uint32_t i, uint16_t x) {
  const auto at = std::find(ies.begin(), ies.end(), x);
  return at != ies.end() && (begun[i] >> (at - ies.begin()) & 1);
}

// Per instruction, the nesting depth (layers and composites begun and not yet ended) it runs at on
// every path from the entry; negative where paths disagree, where an end before it found nothing
// to end, or where it is never reached.
std::vector<int64_t> NestingDepths(const std::vector<CDinProgram::Op>& ops) {
  return PropagateDepth(ops, [](const CDinProgram::Op& op, int64_t d) {
    if (op.code == OP_LAYER_BEGIN || op.code == OP_COMP_BEGIN) return d + 1;
    if (op.code == OP_LAYER_END_LSB || op.code == OP_LAYER_END_MSB || op.code == OP_COMP_END_LSB ||
        op.code == OP_COMP_END_MSB)
      return d > 0 ? d - 1 : kUnknown;
    return d;
  });
}

// Whether the position has certainly moved, or the run ended, before every jump back since the run
// began or since the jump back before: then no jump back finds the position where the one before
// left it, and the loop budget is never spent. `advances` tells the instructions that move the
// position forward or end the run. Propagated from the entry along every path, where paths meet the
// position has moved only when it has on all of them. A skip or an alignment, which cut the position
// to 32 bits, could move it back: a program with one is not looked at.
template <typename Advances>
bool EveryJumpBackMoves(const std::vector<CDinProgram::Op>& ops, Advances advances) {
  for (const CDinProgram::Op& op : ops)
    if (op.code == OP_IE_BEGIN_SKIP || op.code == OP_ALIGN) return false;
  std::vector<bool> movedBefore(ops.size(), true);  // left true where no path leads
  std::vector<bool> reached(ops.size(), false);
  std::vector<uint32_t> work{0};
  movedBefore[0] = false;
  reached[0] = true;
  auto reach = [&](uint32_t target, bool moved) {
    if (reached[target] && (moved || !movedBefore[target])) return;
    movedBefore[target] = reached[target] ? movedBefore[target] && moved : moved;
    reached[target] = true;
    work.push_back(target);
  };
  while (!work.empty()) {
    const uint32_t i = work.back();
    work.pop_back();
    const OpInfo& info = kOps[ops[i].code];
    const bool moved = movedBefore[i] || advances(i);
    if (info.fallsThrough && i + 1 < ops.size()) reach(i + 1, moved);
    if (info.jumps) reach(ops[i].c, moved && ops[i].c > i);
  }
  for (uint32_t i = 0; i < ops.size(); ++i)
    if (reached[i] && kOps[ops[i].code].jumps && ops[i].c <= i && !(movedBefore[i] || advances(i)))
      return false;
  return true;
}

// The outcomes for which a comparison holds, as bits by outcome: bit 0 for the first value above
// the second, bit 1 for equal, bit 2 for below. `relation` counts from equality in the order both
// groups of comparisons have: equal, not equal, less, greater, at most, at least.
uint32_t OutcomesOf(uint32_t relation) {
  constexpr uint32_t kOutcomes[] = {2, 5, 4, 1, 6, 3};
  return kOutcomes[relation];
}

}  // namespace

CDinProgram* CDinProgram::Create(const _DinInputInfo* info) {
  auto* program = new (std::nothrow) CDinProgram();
  if (program == nullptr) return nullptr;
  if (program->Load(info, true) != 0) {
    delete program;
    return nullptr;
  }
  return program;
}

int CDinProgram::Check(const _DinInputInfo* info) {
  CDinProgram scratch;
  return scratch.Load(info, false);
}

void CDinProgram::Delete() { delete this; }

void CDinProgram::SetFusion(bool on) { g_fusion.store(on, std::memory_order_relaxed); }

bool CDinProgram::Fusion() { return g_fusion.load(std::memory_order_relaxed); }

bool CDinProgram::BeginsFresh() const {
  return !m_ops.empty() && m_ops[0].handler == cpu_handler::kLayerBeginFresh;
}

CDinProgram::~CDinProgram() = default;

int CDinProgram::Load(const _DinInputInfo* info, bool keep) {
  if (info == nullptr || info->header == nullptr) return -1;
  const _DIN_FILE_HDR_Struct& hdr = *info->header;
  uint32_t count = hdr.instructionCount;
  if (count == 0 || info->instructions == nullptr) return -1;
  if (hdr.ieIdCount > DIN_MAX_IE_ID_COUNT || hdr.constCount > hdr.ieIdCount ||
      uint64_t(hdr.constCount) + hdr.varCount > hdr.ieIdCount)
    return -1;
  if (hdr.constCount != 0 && info->constants == nullptr) return -1;
  if (hdr.varCount != 0 && info->variables == nullptr) return -1;

  m_ieCount = hdr.ieIdCount;
  m_constCount = hdr.constCount;
  // Padded to whole words of eight IEs, and to at least kLargeFixedStateWords words: the machine
  // takes them a word at a time or as one fixed block.
  m_constState.assign(std::max<uint64_t>((uint64_t(m_ieCount) + 7) / 8 * 8, 8 * kLargeFixedStateWords), 0);
  m_constTextLen.assign(m_constCount, 0);
  m_constValues.assign(m_constCount, ConstValue{});
  for (uint32_t i = 0; i < m_constCount; ++i) {
    const _SVariant& v = info->constants[i];
    if (v.type != DIN_VARIANT_NUMBER && v.type != DIN_VARIANT_NUMBER2 && v.type != DIN_VARIANT_TEXT)
      return -1;
    if (v.type == DIN_VARIANT_TEXT) {
      if (v.value != 0 && v.text == nullptr) return -1;
      m_constTextLen[i] = v.value;
    }
    m_constValues[i] = ConstValue{int32_t(v.type), v.value};
    m_constState[i] = ie_state::kValid;
  }
  for (uint32_t i = 0; i < hdr.varCount; ++i) {
    uint32_t type = info->variables[i].type;
    if (type != DIN_VARIANT_NUMBER && type != DIN_VARIANT_NUMBER2 && type != DIN_VARIANT_TEXT) return -1;
  }

  std::vector<Op> ops(count);
  std::vector<bool> writesConst(m_constCount, false);
  uint32_t registers = 0;
  auto checkOperand = [&](_EOpOperand kind, uint16_t id) {
    switch (kind) {
      case _EOpOperand::None:
      case _EOpOperand::Count:
        return true;
      case _EOpOperand::Ie:
        return id < m_ieCount;
      case _EOpOperand::IeDecoded:
        return id < m_ieCount && id >= m_constCount;
      case _EOpOperand::IeNumber:
        if (id >= m_ieCount) return false;
        if (id < m_constCount) writesConst[id] = true;
        return true;
      case _EOpOperand::Reg:
        if (id >= CPU::kRegisterCount) return false;
        registers = std::max(registers, uint32_t(id) + 1);
        return true;
      case _EOpOperand::Target:  // a 16-bit operand is never a jump target
        return false;
    }
    return false;
  };
  for (uint32_t i = 0; i < count; ++i) {
    const _SInstruction& in = info->instructions[i];
    Op op{in.opcode, cpu_handler::Of(in.opcode), in.a, in.b, 0, in.c, 0, nullptr};
    const OpInfo& opInfo = kOps[op.code];
    if (opInfo.supported) {
      if (!checkOperand(opInfo.a, op.a) || !checkOperand(opInfo.b, op.b)) return -1;
      if (opInfo.jumps && op.c >= count) return -1;
      if (op.code == OP_IE3_BITS_LEFT && !checkOperand(_EOpOperand::IeNumber, 3)) return -1;
    }
    ops[i] = op;
  }
  // The machine fetches without a bounds test, so the last instruction must not fall through.
  if (kOps[ops[count - 1].code].fallsThrough) return -1;
  std::vector<int64_t> depth;
  if (!CheckStackDepth(ops, depth)) return -1;
  // Fused steps form over the instructions that do something. A jump that dropping has brought
  // next to where it leads goes in a further turn.
  auto constant = [&](uint16_t x) { return x < m_constCount && !writesConst[x]; };
  auto valueOf = [&](uint16_t x) { return m_constValues[x].value; };
  while (keep && Fusion() && DropIdleInstructions(ops, depth, constant, valueOf)) {
    count = uint32_t(ops.size());
    if (!CheckStackDepth(ops, depth)) return -1;
  }
  // The instructions some jump leads to, before the load fuses them.
  std::vector<bool> landed(count, false);
  for (const Op& op : ops)
    if (kOps[op.code].jumps) landed[op.c] = true;
  // A read of a constant number of bits moves the position or sets a result bit that the stop rule
  // ends the run with (unless a payload mark follows); a name read moves it or ends the run.
  const bool loopsMove =
      keep && Fusion() && EveryJumpBackMoves(ops, [&](uint32_t i) {
        const Op& op = ops[i];
        if (op.code == OP_READ_NAME) return true;
        if (op.code != OP_READ_MSB && op.code != OP_READ_LSB) return false;
        if (op.b >= m_constCount || writesConst[op.b] || i + 1 >= count || ops[i + 1].code == OP_MARK_PAYLOAD)
          return false;
        return int32_t(m_constValues[op.b].value * op.c) >= 1;
      });

  // The composites whose ends may run one after the other, and the values compared with
  // constants, for the analysis of what is begun.
  const std::vector<uint16_t> ended =
      TrackedIes(ops, [](const Op& op) { return op.code == OP_COMP_END_MSB; });
  const std::vector<uint16_t> compared =
      TrackedIes(ops, [](const Op& op) { return op.code >= OP_IE_EQ && op.code <= OP_IE_LOR; });
  const std::vector<uint64_t> begun = keep && Fusion() ? BegunBefore(ops, ended) : std::vector<uint64_t>{};
  const std::vector<uint64_t> comparedBegun =
      keep && Fusion() ? BegunBefore(ops, compared) : std::vector<uint64_t>{};
  const std::vector<int64_t> nesting = keep && Fusion() ? NestingDepths(ops) : std::vector<int64_t>{};
  // The values copied, and where they are copied from.
  const std::vector<uint16_t> copied = TrackedIes(
      ops, [](const Op& op) { return op.code == OP_IE_COPY_PUSH; }, true);
  const std::vector<uint64_t> copiedBegun =
      keep && Fusion() ? BegunBefore(ops, copied) : std::vector<uint64_t>{};
  // The values compared with registers, for the same analysis.
  const std::vector<uint16_t> counted =
      TrackedIes(ops, [](const Op& op) { return op.code >= OP_IE_REG_EQ && op.code <= OP_IE_REG_GE; });
  const std::vector<uint64_t> countedBegun =
      keep && Fusion() ? BegunBefore(ops, counted) : std::vector<uint64_t>{};
  // The values taken in arithmetic with a constant, for the same analysis.
  const std::vector<uint16_t> scaled =
      TrackedIes(ops, [](const Op& op) { return op.code >= OP_IE_ADD && op.code <= OP_IE_DIV; });
  const std::vector<uint64_t> scaledBegun =
      keep && Fusion() ? BegunBefore(ops, scaled) : std::vector<uint64_t>{};
  // The values compared with each other, for the same analysis.
  const std::vector<uint16_t> paired = TrackedIes(
      ops, [](const Op& op) { return op.code >= OP_IE_EQ && op.code <= OP_IE_GE; }, true);
  const std::vector<uint64_t> pairedBegun =
      keep && Fusion() ? BegunBefore(ops, paired) : std::vector<uint64_t>{};
  // The values pushed, for the same analysis.
  const std::vector<uint16_t> pushed = TrackedIes(ops, [](const Op& op) { return op.code == OP_PUSH_IE; });
  const std::vector<uint64_t> pushedBegun =
      keep && Fusion() ? BegunBefore(ops, pushed) : std::vector<uint64_t>{};

  if (keep && Fusion()) {
    // A target that is a plain jump forward is passed over to where that jump leads.
    auto through = [&](uint32_t k) {
      while (ops[k].code == OP_JUMP && ops[k].c > k) k = ops[k].c;
      return k;
    };
    // Steps that choose where to go on hold their targets as byte offsets (see the last pass):
    // one of a 16-bit operand lies within its first kShortTargets steps.
    constexpr uint32_t kShortTargets = UINT16_MAX / sizeof(Op);
    // So do some steps of values certainly begun in the instance with their IEs' slots: one of a
    // 16-bit operand is that of an IE up to kShortSlots.
    constexpr uint32_t kShortSlots = UINT16_MAX / sizeof(_SIE_Slot);
    // A value begin followed by a read into the same IE runs as one step; the read stays in
    // place for jumps that land on it. With a constant size the bit count is known now.
    for (uint32_t i = 0; i + 1 < count; ++i) {
      const Op& next = ops[i + 1];
      if (ops[i].code != OP_IE_BEGIN || (next.code != OP_READ_MSB && next.code != OP_READ_LSB) ||
          next.a != ops[i].a)
        continue;
      const bool constantSize = next.b < m_constCount && !writesConst[next.b];
      ops[i].handler = constantSize ? cpu_handler::kBeginReadFixed : cpu_handler::kBeginRead;
      ops[i].code = next.code;  // the read's form decides the bit order
      ops[i].b = next.b;
      ops[i].c = constantSize ? m_constValues[next.b].value * next.c : next.c;
      if (constantSize && ops[i].c >= 1 && ops[i].c <= 32) ops[i].handler = cpu_handler::kBeginReadBits;
      if (constantSize && ops[i].c > 32 && ops[i].c <= INT32_MAX)
        ops[i].handler = cpu_handler::kBeginReadLong;
    }
    // The begin of a terminal value not fused with its read, and the most significant bit first
    // reads, take steps of their own.
    for (Op& op : ops) {
      if (op.code == OP_IE_BEGIN && op.handler == cpu_handler::kBegin)
        op.handler = cpu_handler::kBeginTerminal;
      if (op.code == OP_READ_MSB && op.handler == cpu_handler::kRead) op.handler = cpu_handler::kReadMsb;
      if (op.code == OP_READ_MSB_POP && op.handler == cpu_handler::kRead)
        op.handler = cpu_handler::kReadMsbPop;
    }
    // A value begin followed by a name read into the same IE runs as one step (the read stays in
    // place for jumps that land on it).
    for (uint32_t i = 0; i + 1 < count; ++i)
      if (ops[i].handler == cpu_handler::kBeginTerminal && ops[i + 1].code == OP_READ_NAME &&
          ops[i + 1].a == ops[i].a)
        ops[i].handler = cpu_handler::kBeginName;
    // A sum, difference, product or quotient with a constant the program never writes holds the
    // constant's value; a divisor of 0 or -1 keeps the general step.
    for (Op& op : ops) {
      if (op.handler != cpu_handler::kTwoIe || op.code < OP_IE_ADD || op.code > OP_IE_DIV ||
          op.b >= m_constCount || writesConst[op.b])
        continue;
      const uint32_t k = m_constValues[op.b].value;
      if (op.code == OP_IE_DIV && (k == 0 || k == UINT32_MAX)) continue;
      op.handler = cpu_handler::kTwoIeConst;
      op.k = k;
    }
    // An IE pushed and arithmetic with a constant after it run as one step.
    // On an empty work stack, with the difference after them, they leave only the difference.
    for (uint32_t i = 0; i + 1 < count; ++i)
      if (ops[i].code == OP_PUSH_IE && ops[i + 1].handler == cpu_handler::kTwoIeConst)
        ops[i].handler = i + 2 < count && ops[i + 2].code == OP_SUB && depth[i] == 0
                             ? cpu_handler::kPushIeConstSub
                             : cpu_handler::kPushIeConst;
    // The bits-left value and arithmetic on it with a constant run as one step, where IE 3 is a
    // constant: its node is then always this run's.
    for (uint32_t i = 0; i + 1 < count; ++i)
      if (ops[i].code == OP_IE3_BITS_LEFT && ops[i + 1].handler == cpu_handler::kTwoIeConst &&
          ops[i + 1].a == 3 && 3 < m_constCount)
        ops[i].handler = cpu_handler::kIe3BitsLeftConst;
    // Arithmetic with a constant less an IE pushed after it, popped into a register with the bits
    // left into another register between, on an empty work stack, is one step.
    for (uint32_t i = 0; i + 4 < count; ++i)
      if (ops[i].handler == cpu_handler::kTwoIeConst && depth[i] == 0 && ops[i + 1].code == OP_PUSH_IE &&
          ops[i + 2].code == OP_SUB && ops[i + 3].code == OP_REG_BITS_LEFT && ops[i + 4].code == OP_POP_REG) {
        ops[i].handler = cpu_handler::kConstLessIeReg;
        // Of a value certainly begun in the instance less a constant the program never writes (a
        // length in words less the fixed part's bits), the pushed IE's step holds the constant.
        const uint16_t y = ops[i + 1].a;
        if (y < m_constCount && !writesConst[y] && BegunAt(scaled, scaledBegun, i, ops[i].a)) {
          ops[i].handler = cpu_handler::kConstLessConstReg;
          ops[i + 1].k = m_constValues[y].value;
        }
      }
    // A read of a value of variable size whose payload mark follows marks it in the same step;
    // the mark stays in place for jumps that land on it.
    for (uint32_t i = 0; i + 2 < count; ++i) {
      const uint32_t mark = ops[i].handler == cpu_handler::kBeginRead ? i + 2 : i + 1;
      if (ops[mark].code != OP_MARK_PAYLOAD || ops[mark].a != ops[i].a) continue;
      if (ops[i].handler == cpu_handler::kBeginRead) ops[i].handler = cpu_handler::kBeginReadMark;
      if (ops[i].handler == cpu_handler::kReadMsbPop) ops[i].handler = cpu_handler::kReadMsbPopMark;
    }
    // Arithmetic with a constant on an empty work stack whose value the next instruction pops into
    // an IE, or as the size of a read with a payload mark, needs no room on the stack: d says which.
    for (uint32_t i = 0; i + 1 < count; ++i) {
      if (ops[i].handler != cpu_handler::kTwoIeConst || depth[i] != 0) continue;
      if (ops[i + 1].code == OP_POP_IE && ops[i + 1].a >= m_constCount) ops[i].d = kPoppedIntoIe;
      if (ops[i + 1].handler == cpu_handler::kReadMsbPopMark) ops[i].d = kPoppedAsMarkedSize;
    }
    // A comparison of two IEs whose result a conditional jump pops at once runs as one step,
    // and so does the unconditional jump after it (the other branch); both stay in place.
    for (uint32_t i = 0; i + 2 < count; ++i) {
      if (ops[i].code < OP_IE_EQ || ops[i].code > OP_IE_LOR || ops[i + 1].code != OP_JUMP_TRUE) continue;
      const bool orElse = ops[i + 2].code == OP_JUMP;
      ops[i].handler = orElse ? cpu_handler::kCmpJumpElse : cpu_handler::kCmpJump;
      ops[i].c = ops[i + 1].c;
      // With both ways forward, on an empty work stack, a comparison of two values (not a logical
      // operator) only chooses where to go on: c when it holds, d otherwise; k holds its outcomes.
      const bool forward = ops[i].c > i + 1 && (!orElse || ops[i + 2].c > i + 2);
      const uint32_t otherwise = through(orElse ? ops[i + 2].c : i + 2);
      const uint32_t taken = through(ops[i].c);
      const bool constant = ops[i].b < m_constCount && !writesConst[ops[i].b];
      if (!constant && forward && depth[i] == 0 && ops[i].code <= OP_IE_GE && otherwise <= kShortTargets) {
        ops[i].handler = cpu_handler::kCmpJumpOn;
        ops[i].c = taken;
        ops[i].d = uint16_t(otherwise);
        ops[i].k = OutcomesOf(ops[i].code - OP_IE_EQ);
      }
      // A constant the program never writes keeps its value for every run: the step holds it.
      if (constant) {
        ops[i].handler = orElse ? cpu_handler::kCmpConstJumpElse : cpu_handler::kCmpConstJump;
        ops[i].k = m_constValues[ops[i].b].value;
        // With both ways forward no jump counts against the loop budget, and on an empty work
        // stack the push the comparison would make always fits: the step only tests the value's
        // range (c up to c + k) and goes to d when it lies inside, to b otherwise.
        if (forward && otherwise <= kShortTargets && taken <= kShortTargets && depth[i] == 0) {
          const ConstRange range = RangeOf(ops[i].code, ops[i].k);
          ops[i].handler = cpu_handler::kCmpConstJumpOn;
          ops[i].c = range.low;
          ops[i].k = range.span;
          ops[i].d = uint16_t(range.inverted ? otherwise : taken);
          ops[i].b = uint16_t(range.inverted ? taken : otherwise);
        }
      }
    }
    // A condition of several comparisons joined by logical ands and ors, whose result a
    // conditional jump pops at once, runs as one step; c counts the joined comparisons.
    auto isCompare = [&](uint32_t k) { return ops[k].code >= OP_IE_EQ && ops[k].code <= OP_IE_LOR; };
    for (uint32_t i = 0; i < count; ++i) {
      if (!isCompare(i) || ops[i].handler != cpu_handler::kTwoIe) continue;
      uint32_t pairs = 0;
      uint32_t k = i + 1;
      while (k + 1 < count && isCompare(k) && (ops[k + 1].code == OP_LAND || ops[k + 1].code == OP_LOR)) {
        ++pairs;
        k += 2;
      }
      if (pairs == 0 || k >= count || ops[k].code != OP_JUMP_TRUE) continue;
      ops[i].handler = cpu_handler::kCmpChain;
      ops[i].c = pairs;
      // When every comparison is with a constant the program never writes, each holds the range
      // its value must lie in (c up to c + k; the head's count moves to d).
      bool constants = pairs <= UINT16_MAX;
      auto compare = [&](uint32_t m) { return m == 0 ? i : i + 2 * m - 1; };  // the head, then one per pair
      for (uint32_t m = 0; m <= pairs; ++m) {
        const uint32_t j = compare(m);
        if (ops[j].b >= m_constCount || writesConst[ops[j].b]) constants = false;
        if (!constants) break;
        const ConstRange range = RangeOf(ops[j].code, m_constValues[ops[j].b].value);
        if (range.inverted && range.span == UINT32_MAX) constants = false;  // never true
      }
      const uint32_t after = through(k + 1);
      const uint32_t taken = ops[k].c > k ? through(ops[k].c) : 0;
      if (constants && after <= kShortTargets && taken <= kShortTargets) {
        ops[i].handler = cpu_handler::kCmpChainConst;
        // Two comparisons (a port and the other, a kind and a length) take a step without the loop.
        if (pairs == 1)
          ops[i].handler =
              ops[i + 2].code == OP_LAND ? cpu_handler::kCmpBothConst : cpu_handler::kCmpEitherConst;
        ops[i].d = uint16_t(pairs);
        for (uint32_t m = 0; m <= pairs; ++m) {
          const uint32_t j = compare(m);
          const ConstRange range = RangeOf(ops[j].code, m_constValues[ops[j].b].value);
          // A negated range is the one around it.
          ops[j].c = range.inverted ? range.low + range.span + 1 : range.low;
          ops[j].k = range.inverted ? ~range.span - 1 : range.span;
        }
        // The conditional jump's own operands a and b hold where the step goes on, through plain
        // jumps forward: a when the condition is false, b (0 when its target lies behind it) when
        // it is true.
        ops[k].a = uint16_t(after);
        ops[k].b = uint16_t(taken);
      }
      i = k;
    }
    // Runs of such reads of ascending IEs within sixteen of the first (two words of presence
    // bytes) become fixed-layout blocks; each read keeps its own step, for jumps that land inside a
    // block and for the general path a block falls back to. A block runs on over one comparison of
    // its last field that skips what follows when it is false, to the next read (the body of an if
    // that the usual frame does not enter).
    m_blocks.clear();
    m_blockFields.clear();
    m_blockPairs.clear();
    std::vector<uint32_t> firstPairs;  // per block, in m_blockPairs; UINT32_MAX without reads
    std::vector<uint32_t> fieldOps;    // the step of each field of the block being formed
    for (uint32_t i = 0; i < count; ++i) {
      if (ops[i].handler != cpu_handler::kBeginReadBits) continue;
      fieldOps.assign(1, i);
      uint32_t guard = 0;  // the comparison the block runs on over, 0 without one
      uint64_t bits = ops[i].c;
      auto fits = [&](uint32_t k) {
        return k + 1 < count && ops[k].handler == cpu_handler::kBeginReadBits &&
               ops[k].a > ops[fieldOps.back()].a && ops[k].a - ops[i].a < 16;
      };
      while (fieldOps.size() < 16) {
        const uint32_t k = fieldOps.back() + 2;
        uint32_t next = k;
        if (guard == 0 && k + 2 < count && ops[k].handler == cpu_handler::kCmpConstJumpOn &&
            ops[k].a == ops[k - 2].a) {
          const uint32_t whenFalse = through(ops[k + 2].code == OP_JUMP ? ops[k + 2].c : k + 2);
          const uint32_t whenTrue = through(ops[k + 1].c);
          // Not where the comparison always leads to its body.
          const bool never = ops[k].k == UINT32_MAX && ops[k].d != whenFalse;
          if (whenFalse != whenTrue && !never && fits(whenFalse)) next = whenFalse;
        }
        if (!fits(next)) break;
        if (next != k) guard = k;
        fieldOps.push_back(next);
        bits += ops[next].c;
      }
      bool msb = true;
      for (uint32_t k : fieldOps) msb = msb && ops[k].code == OP_READ_MSB;
      if (guard != 0 && !msb) {  // a guard is tested on the block's own reads: the fields before it only
        while (fieldOps.back() > guard) {
          bits -= ops[fieldOps.back()].c;
          fieldOps.pop_back();
        }
        guard = 0;
      }
      const uint32_t fields = uint32_t(fieldOps.size());
      if (fields < 2 || bits > UINT32_MAX || m_blocks.size() > UINT16_MAX) continue;
      ops[i].handler = guard != 0 ? cpu_handler::kFixedBlockGuard : cpu_handler::kFixedBlock;
      ops[i].k = uint32_t(m_blocks.size() * sizeof(FixedBlock));  // its block, among the blocks for now
      FixedBlock block{};
      block.firstField = uint32_t(m_blockFields.size());
      block.fieldCount = fields;
      block.bits = uint32_t(bits);
      block.stride = uint32_t((fields + 1) / 2 * sizeof(BlockPair));
      block.opBytes = uint32_t((through(fieldOps.back() + 2) - i) * sizeof(Op));
      block.nodeBytes = uint32_t(fields * sizeof(_SIE_Value));
      block.firstIe = ops[i].a;
      block.tailSlot = uint32_t(ops[fieldOps.back()].a * sizeof(_SIE_Slot));
      for (uint32_t k : fieldOps) {
        const uint32_t f = ops[k].a - ops[i].a;
        block.present |= uint32_t(1) << f;
        block.marks[f / 8] |= uint64_t(ie_state::kPresent | ie_state::kValid) << (f % 8 * 8);
      }
      if (guard != 0) {
        const Op& compare = ops[guard];
        const size_t g = size_t(std::find(fieldOps.begin(), fieldOps.end(), guard - 2) - fieldOps.begin());
        block.guardField = uint32_t(g);
        const size_t at = g + fields % 2;  // its place among the halves of the pairs
        block.guardRead =
            uint32_t(at / 2 * sizeof(BlockPair) + offsetof(BlockPair, read) + at % 2 * sizeof(BlockRead));
        // Where the block runs on when the value lies outside the comparison's range, the range
        // around it.
        const bool inside = compare.d == fieldOps[g + 1];
        block.guardLow = inside ? compare.c : compare.c + compare.k + 1;
        block.guardSpan = inside ? compare.k : ~compare.k - 1;
      }
      for (uint32_t k : fieldOps)
        m_blockFields.push_back({ops[k].a, uint8_t(ops[k].c), ops[k].code == OP_READ_LSB});
      // Reads of their own for a block of most significant bit first fields.
      block.leadBits = msb ? 56 : uint64_t(1) << 62;
      firstPairs.push_back(msb ? uint32_t(m_blockPairs.size()) : UINT32_MAX);
      if (msb) {
        const uint32_t odd = fields % 2;
        // Whether the IEs of the pairs' fields are those just before the last field's.
        bool consecutive = true;
        for (uint32_t f = odd; f < fields; ++f)
          consecutive = consecutive && ops[fieldOps[f]].a + (fields - 1 - f) == ops[fieldOps.back()].a;
        for (uint64_t s = 0; s < 8; ++s) {
          const size_t at = m_blockPairs.size();
          m_blockPairs.resize(at + (fields + 1) / 2 + 1);
          m_blockPairs.back().range[0] = bits;
          m_blockPairs.back().range[1] = block.opBytes;
          uint64_t off = s;
          bool shared = true;
          for (uint32_t i = 0; i < fields; ++i) {
            const uint32_t k = fieldOps[i];
            const uint64_t n = ops[k].c;
            const uint64_t lastBit = off + n - 1;
            BlockPair& pair = m_blockPairs[at + (i + odd) / 2];
            const uint32_t half = (i + odd) % 2;
            pair.range[half] = (off - s) | (lastBit - s) << 32;
            pair.read[half] = {uint32_t(ops[k].a * sizeof(_SIE_Slot)), int32_t(lastBit / 8) - 7,
                               uint32_t(~uint64_t(0) >> (64 - n)), ops[k].a, uint8_t(7 - lastBit % 8)};
            // The first field of a pair read from the second's eight bytes where it lies in them:
            // the same value from the same load.
            if (half == 1 && i != 0) {
              const BlockRead& second = pair.read[1];
              const uint64_t firstBit = pair.range[0] + s;  // of the pair's first field, low half
              const int64_t loadBit = int64_t(second.byte) * 8;
              if (int64_t(uint32_t(firstBit)) >= loadBit) {
                const uint64_t loadEnd = uint64_t(loadBit + 63);
                pair.read[0].shift = uint8_t(loadEnd - (uint32_t(pair.range[0] >> 32) + s));
                pair.read[0].byte = second.byte;
              } else {
                shared = false;
              }
            }
            off += n;
          }
          block.entries[s] = uint8_t(fields - 1 + (shared && consecutive ? 16 : 0));
        }
      }
      m_blocks.push_back(block);
      // A guarded block's fields after the guard may start a block of their own, for frames that
      // reach them otherwise.
      i = guard != 0 ? guard : fieldOps.back() + 1;
    }
    for (size_t b = 0; b < m_blocks.size(); ++b)
      if (firstPairs[b] != UINT32_MAX)
        for (uint32_t s = 0; s < 8; ++s) {
          const uint32_t pairs = (m_blocks[b].fieldCount + 1) / 2;
          m_blocks[b].pairs[s] = m_blockPairs.data() + firstPairs[b] + s * (pairs + 1);
          m_blocks[b].ends[s] = m_blocks[b].pairs[s] + pairs;
        }
    for (uint32_t i = 0; i + 1 < count; ++i) {
      const bool jumpAfter = ops[i + 1].code == OP_JUMP;
      if (ops[i].code == OP_LOOP_WITHIN && jumpAfter)
        ops[i].handler = ops[i].c <= i ? cpu_handler::kLoopWithinBack : cpu_handler::kLoopWithinElse;
      if (ops[i].code == OP_REG_INC && jumpAfter) ops[i].handler = cpu_handler::kRegIncJump;
      // On an empty work stack the push these would make always fits.
      if (depth[i] != 0) continue;
      if (ops[i].code == OP_IE_COPY_PUSH && ops[i + 1].code == OP_POP) {
        ops[i].handler = cpu_handler::kCopyPop;
        // A plain jump forward after them: c is where it leads, through further such jumps.
        if (i + 2 < count && ops[i + 2].code == OP_JUMP && ops[i + 2].c > i + 2) {
          ops[i].handler = cpu_handler::kCopyPopOn;
          ops[i].c = through(i + 2);
        }
      }
      if (ops[i].code >= OP_IE_REG_EQ && ops[i].code <= OP_IE_REG_GE && ops[i + 1].code == OP_JUMP_TRUE) {
        ops[i].handler = cpu_handler::kIeRegJump;
        ops[i].c = ops[i + 1].c;
        ops[i].k = OutcomesOf(ops[i].code - OP_IE_REG_EQ);
      }
    }
    // A register increment whose jump leads back to a comparison of an IE with a register and its
    // conditional jump (a counted loop's step and test) runs as one step: b and d hold the
    // comparison's IE and register, k its outcomes.
    for (uint32_t i = 0; i + 1 < count; ++i) {
      if (ops[i].handler != cpu_handler::kRegIncJump || ops[i + 1].c > i + 1) continue;
      const Op& test = ops[ops[i + 1].c];
      if (test.handler != cpu_handler::kIeRegJump) continue;
      ops[i].handler = cpu_handler::kRegIncIeRegJump;
      ops[i].b = test.a;
      ops[i].d = test.b;
      ops[i].k = test.k;
    }
    // A register set from an IE just before the comparison with it (a counted loop's first test)
    // runs with that comparison; the comparison stays in place for the loop's jumps back.
    for (uint32_t i = 0; i + 1 < count; ++i)
      if (ops[i].code == OP_REG_FROM_IE && ops[i + 1].handler == cpu_handler::kIeRegJump &&
          ops[i + 1].b == ops[i].b)
        ops[i].handler = cpu_handler::kRegFromIeJump;
    // Nested composites begin and end one after the other (a header inside a packet inside a
    // layer): such a run is one step.
    auto isCompEnd = [&](uint32_t k) {
      return ops[k].code == OP_COMP_END_LSB || ops[k].code == OP_COMP_END_MSB;
    };
    // The layer begin that starts the program, when no jump leads back to it, runs with the
    // composite begins after it as one step: nesting depth and instance numbers are known there.
    bool firstReached = false;
    for (const Op& op : ops) firstReached = firstReached || (kOps[op.code].jumps && op.c == 0);
    if (!firstReached && ops[0].code == OP_LAYER_BEGIN) {
      uint32_t begins = 0;
      while (1 + begins < count && ops[1 + begins].code == OP_COMP_BEGIN) ++begins;
      if (begins != 0 && begins < CPU::kNestingDepth) {
        ops[0].handler = cpu_handler::kLayerBeginRun;
        ops[0].c = begins;
        // In a run of a protocol untouched since the last Reset the protocol is not yet present
        // and its variables have no value: where the composites are distinct, the run can mark
        // them begun in the bytes it starts from. Each begin's k is then the byte offset of its
        // IE's slot.
        bool fresh = begins <= CPU::kFreshBegins;
        for (uint32_t i = 2; i <= begins && fresh; ++i)
          for (uint32_t j = 1; j < i && fresh; ++j) fresh = ops[j].a != ops[i].a;
        if (fresh) {
          ops[0].handler = cpu_handler::kLayerBeginFresh;
          for (uint32_t i = 1; i <= begins; ++i) ops[i].k = uint32_t(ops[i].a * sizeof(_SIE_Slot));
        }
      }
    }
    for (uint32_t i = 0; i + 1 < count; ++i) {
      const uint8_t next = ops[i + 1].code;
      if (ops[i].code == OP_COMP_BEGIN && next == OP_COMP_BEGIN) {
        ops[i].handler = cpu_handler::kCompBeginRun;
        // At a depth known now, the nesting stack may have room for every begin of the run.
        uint32_t begins = 1;
        while (i + begins < count && ops[i + begins].code == OP_COMP_BEGIN) ++begins;
        if (nesting[i] >= 0 && nesting[i] + begins <= CPU::kNestingDepth)
          ops[i].handler = cpu_handler::kCompBeginRunRoom;
      }
      if (isCompEnd(i) && (isCompEnd(i + 1) || next == OP_LAYER_END_LSB || next == OP_LAYER_END_MSB)) {
        // c counts the ends from this one on: a jump may land on any of them. Only most
        // significant bit first ends run so, which leaves their flags as they are.
        uint32_t ends = 1;
        while (i + ends < count && isCompEnd(i + ends)) ++ends;
        bool msb = true;
        for (uint32_t k = i; k < i + ends; ++k) msb = msb && ops[k].code == OP_COMP_END_MSB;
        if (!msb) continue;
        ops[i].handler = cpu_handler::kCompEndRun;
        ops[i].c = ends;
        // k of each end the byte offset of its IE's slot, for the steps that need no presence test.
        for (uint32_t k = i; k < i + ends; ++k) ops[k].k = uint32_t(ops[k].a * sizeof(_SIE_Slot));
        // Where every one of them has certainly been begun in this instance, each node is this
        // run's own; at a nesting depth known now there is something to end for each.
        bool known = nesting[i] >= int64_t(ends);
        for (uint32_t k = i; k < i + ends && known; ++k) known = BegunAt(ended, begun, i, ops[k].a);
        const bool layerEnd = i + ends < count && (ops[i + ends].code == OP_LAYER_END_MSB ||
                                                   ops[i + ends].code == OP_LAYER_END_LSB);
        if (known && !layerEnd) ops[i].handler = cpu_handler::kCompEndRunBegun;
        // Followed by the layer end and the program's end, after a layer begin on every path,
        // they end the run.
        if (known && nesting[i] > int64_t(ends) && (begun[i] & kLayerBegun) && i + ends + 1 < count &&
            ops[i + ends].code == OP_LAYER_END_MSB && ops[i + ends + 1].code == OP_END)
          ops[i].handler = cpu_handler::kCompEndRunLast;
      } else if (ops[i].code == OP_COMP_END_MSB && ops[i].handler == cpu_handler::kCompEnd &&
                 nesting[i] >= 1 && BegunAt(ended, begun, i, ops[i].a)) {
        // So runs a single end, of a composite certainly begun in this instance at a depth known now.
        ops[i].handler = cpu_handler::kCompEndRunBegun;
        ops[i].c = 1;
        ops[i].k = uint32_t(ops[i].a * sizeof(_SIE_Slot));
      }
    }
    // A range test of a constant the program never writes has one outcome for every run: it is a
    // plain jump there.
    for (Op& op : ops)
      if (op.handler == cpu_handler::kCmpConstJumpOn && op.a < m_constCount && !writesConst[op.a]) {
        op.handler = cpu_handler::kJump;
        op.c = m_constValues[op.a].value - op.c <= op.k ? op.d : op.b;
      }
    // Of a value certainly begun in this instance, the node is this run's own: the test reads it
    // without asking. A test of the value just read keeps its form, which the read runs on into.
    for (uint32_t i = 0; i < count; ++i) {
      if (ops[i].handler != cpu_handler::kCmpConstJumpOn) continue;
      if (i >= 2 && ops[i - 2].a == ops[i].a &&
          (ops[i - 2].code == OP_READ_MSB || ops[i - 2].code == OP_READ_LSB))
        continue;
      if (ops[i].a <= kShortSlots && BegunAt(compared, comparedBegun, i, ops[i].a))
        ops[i].handler = cpu_handler::kCmpConstJumpOnBegun;
    }
    // So with a comparison of two values certainly begun.
    for (uint32_t i = 0; i < count; ++i)
      if (ops[i].handler == cpu_handler::kCmpJumpOn && ops[i].a <= kShortSlots && ops[i].b <= kShortSlots &&
          BegunAt(paired, pairedBegun, i, ops[i].a) && BegunAt(paired, pairedBegun, i, ops[i].b))
        ops[i].handler = cpu_handler::kCmpJumpOnBegun;
    // So with two such tests joined, where both values are certainly begun, on an empty work stack
    // and with the condition's target forward (the jump's b is set).
    for (uint32_t i = 0; i + 3 < count; ++i) {
      const uint8_t handler = ops[i].handler;
      if (handler != cpu_handler::kCmpBothConst && handler != cpu_handler::kCmpEitherConst) continue;
      if (depth[i] != 0 || ops[i + 3].b == 0 || ops[i].a > kShortSlots || ops[i + 1].a > kShortSlots)
        continue;
      if (!BegunAt(compared, comparedBegun, i, ops[i].a) ||
          !BegunAt(compared, comparedBegun, i, ops[i + 1].a))
        continue;
      ops[i].handler = handler == cpu_handler::kCmpBothConst ? cpu_handler::kCmpBothConstBegun
                                                             : cpu_handler::kCmpEitherConstBegun;
    }
    // A fixed-size read whose value the range test after it compares holds a mark in d, so that
    // the read makes the test at once.
    for (uint32_t i = 0; i + 2 < count; ++i)
      if (ops[i].code == OP_READ_MSB || ops[i].code == OP_READ_LSB)
        ops[i].d = ops[i + 2].handler == cpu_handler::kCmpConstJumpOn && ops[i + 2].a == ops[i].a;
    // A jump forward, and a range test that the load has decided, lead straight to where a chain of
    // such jumps ends; none of them counts against the loop budget.
    auto isJumpOn = [&](uint32_t k) {
      return (ops[k].handler == cpu_handler::kJump || ops[k].handler == cpu_handler::kJumpOn) && ops[k].c > k;
    };
    auto onward = [&](uint32_t k) {
      while (isJumpOn(k)) k = ops[k].c;
      return k;
    };
    for (uint32_t i = 0; i < count; ++i)
      if (isJumpOn(i)) ops[i].k = uint32_t(onward(i) * sizeof(Op));
    for (uint32_t i = 0; i < count; ++i)
      if (isJumpOn(i)) ops[i].handler = cpu_handler::kJumpOn;
    // A loop over the bits a length counts whose way out leads forward goes straight there, and so
    // does its way in when that leads forward too.
    for (uint32_t i = 0; i + 1 < count; ++i) {
      const uint8_t handler = ops[i].handler;
      if ((handler != cpu_handler::kLoopWithinElse && handler != cpu_handler::kLoopWithinBack) ||
          !isJumpOn(i + 1))
        continue;
      ops[i].k = uint32_t(onward(i + 1) * sizeof(Op));
      if (handler == cpu_handler::kLoopWithinBack) {
        // Where every jump back moves, its loop budget needs no keeping: the loop runs as one
        // whose ways both lead forward.
        ops[i].handler = loopsMove ? cpu_handler::kLoopWithinOn : cpu_handler::kLoopWithinBackOn;
      } else if (ops[i].c > i) {
        ops[i].handler = cpu_handler::kLoopWithinOn;
        ops[i].c = onward(ops[i].c);
      }
    }
    // The same for such a loop whose way out is the instruction after it (the jump there dropped).
    for (uint32_t i = 0; i + 1 < count; ++i) {
      if (ops[i].code != OP_LOOP_WITHIN || ops[i].handler != cpu_handler::kLoopWithin) continue;
      ops[i].k = uint32_t(onward(i + 1) * sizeof(Op));
      if (ops[i].c > i) {
        ops[i].handler = cpu_handler::kLoopWithinOn;
        ops[i].c = onward(ops[i].c);
      } else {
        ops[i].handler = loopsMove ? cpu_handler::kLoopWithinOn : cpu_handler::kLoopWithinBackOn;
      }
    }
    // A counted loop's step whose test leaves the loop forward goes straight on for either outcome,
    // where every jump back moves; the value it tests, certainly begun in this instance there, is
    // read without asking.
    for (uint32_t i = 0; i + 1 < count; ++i) {
      if (ops[i].handler != cpu_handler::kRegIncIeRegJump) continue;
      const uint32_t test = ops[i + 1].c;
      const uint32_t exit = ops[test + 1].c;
      if (exit <= test + 1 || !loopsMove || !BegunAt(counted, countedBegun, test, ops[test].a)) continue;
      ops[i].handler = cpu_handler::kRegIncIeRegJumpOn;
      ops[i].c = onward(exit);
    }
    // A copy between values certainly begun in this instance needs no test of either: their nodes
    // are this run's own, and the one written is no constant.
    for (uint32_t i = 0; i < count; ++i) {
      if (ops[i].handler != cpu_handler::kCopyPop && ops[i].handler != cpu_handler::kCopyPopOn) continue;
      if (!BegunAt(copied, copiedBegun, i, ops[i].a) || !BegunAt(copied, copiedBegun, i, ops[i].b)) continue;
      ops[i].handler =
          ops[i].handler == cpu_handler::kCopyPop ? cpu_handler::kCopyPopBegun : cpu_handler::kCopyPopOnBegun;
    }
    // A value begin followed by the steps that compute its size and its read with a payload mark
    // leaves the node to the read, which writes it whole. The steps between use other IEs only, and
    // no jump lands among them or on the read: the read then always follows the begin. They are the
    // arithmetic with a constant popped as the size (d says the read writes the node), after the
    // bits left into IE 3 or not, or an IE less such arithmetic (d of its step set).
    for (uint32_t i = 0; i + 4 < count; ++i) {
      if (ops[i].handler != cpu_handler::kBeginTerminal) continue;
      const uint16_t a = ops[i].a;
      uint32_t read = 0;  // the read, 0 where the steps after the begin are not such a computation
      uint32_t size = 0;  // the step whose value the read pops
      uint16_t sizedBy = kSizedByIeLess;
      if (ops[i + 1].handler == cpu_handler::kTwoIeConst && ops[i + 1].a != a) {
        read = i + 2;
        size = i + 1;
        sizedBy = kSizedByConst;
      } else if (ops[i + 1].handler == cpu_handler::kIe3BitsLeftConst && a != 3) {
        read = i + 3;
        size = i + 2;
        sizedBy = kSizedByBitsLeft;
      } else if (ops[i + 1].handler == cpu_handler::kPushIeConstSub && ops[i + 1].a != a &&
                 ops[i + 2].a != a) {
        read = i + 4;
      }
      if (read == 0 || ops[read].handler != cpu_handler::kReadMsbPopMark || ops[read].a != a) continue;
      if (size != 0 && ops[size].d != kPoppedAsMarkedSize) continue;
      if (std::find(landed.begin() + i + 1, landed.begin() + read + 1, true) != landed.begin() + read + 1)
        continue;
      // The begin's d says how the size is computed: the step runs on into that computation.
      ops[i].handler = cpu_handler::kBeginSized;
      ops[i].d = sizedBy;
      if (sizedBy == kSizedByIeLess && BegunAt(pushed, pushedBegun, i + 1, ops[i + 1].a) &&
          BegunAt(scaled, scaledBegun, i + 2, ops[i + 2].a))
        ops[i].d = kSizedByBegunLess;
      if (sizedBy == kSizedByConst && BegunAt(scaled, scaledBegun, i + 1, ops[i + 1].a))
        ops[i].d = kSizedByBegunConst;
      if (size != 0)
        ops[size].d = kPoppedAsBegunSize;
      else
        ops[i + 1].d = 1;  // the read after the difference writes the node whole
    }
    // Two composite begins, a name's begin and read, two fixed reads of most significant bit first
    // fields of 1 to 32 bits each and 57 at most together and the two ends (a question of a section) run as
    // one step where every IE has a value already; its IEs are distinct, so that each takes the next node of
    // one piece of the arena.
    for (uint32_t i = 0; i + 8 < count; ++i) {
      const bool run =
          ops[i].handler == cpu_handler::kCompBeginRun || ops[i].handler == cpu_handler::kCompBeginRunRoom;
      if (!run || ops[i + 1].code != OP_COMP_BEGIN || ops[i + 2].handler != cpu_handler::kBeginName) continue;
      std::vector<uint16_t> ies = {ops[i].a, ops[i + 1].a, ops[i + 2].a};
      uint32_t end = i + 4;
      uint64_t bits = 0;
      while (
          end + 2 < count && ies.size() < 5 && ops[end].code == OP_READ_MSB && ops[end].c - 1 < 32 &&
          (ops[end].handler == cpu_handler::kBeginReadBits || ops[end].handler == cpu_handler::kFixedBlock)) {
        ies.push_back(ops[end].a);
        bits += ops[end].c;
        end += 2;
      }
      if (end != i + 8 || bits > 57 || end + 2 >= count ||
          ops[end].handler != cpu_handler::kCompEndRunBegun || ops[end].c != 2 ||
          ops[end].a != ops[i + 1].a || ops[end + 1].a != ops[i].a)
        continue;
      std::sort(ies.begin(), ies.end());
      if (std::adjacent_find(ies.begin(), ies.end()) != ies.end()) continue;
      ops[i].b = ops[i].handler == cpu_handler::kCompBeginRunRoom;  // what the step falls back to
      ops[i].handler = cpu_handler::kCompNameFields;
      ops[i].c = uint32_t(bits);
      // The byte offsets of the five IEs' slots, in steps that use no k of their own (the one a
      // layer's first begins take is the same).
      for (uint32_t k : {i, i + 1, i + 3, i + 5, i + 7}) ops[k].k = uint32_t(ops[k].a * sizeof(_SIE_Slot));
      // A counted loop's step after the ends whose next turn is this step again (a section of
      // questions) runs in it: d says so. The count it tests is none of the five IEs, whose slots
      // the further turns leave as they are until the loop ends.
      const uint32_t after = end + 2;
      ops[i].d = after + 1 < count && ops[after].handler == cpu_handler::kRegIncIeRegJumpOn &&
                 ops[after + 1].c + 2 == i && !std::binary_search(ies.begin(), ies.end(), ops[after].b);
    }
    // Last, once no pass reads them as indices: the targets of the steps that choose between two
    // ways on (and of the plain jumps that go on) become byte offsets from the first step, which
    // the machine adds without scaling.
    auto bytes = [](uint32_t k) { return uint32_t(k * sizeof(Op)); };
    for (uint32_t i = 0; i < count; ++i) {
      Op& op = ops[i];
      switch (op.handler) {
        case cpu_handler::kCmpConstJumpOnBegun:
          op.a = uint16_t(op.a * sizeof(_SIE_Slot));  // its IE's slot
          [[fallthrough]];
        case cpu_handler::kCmpConstJumpOn:
          op.d = uint16_t(bytes(op.d));
          op.b = uint16_t(bytes(op.b));
          break;
        case cpu_handler::kCmpJumpOnBegun:
          op.a = uint16_t(op.a * sizeof(_SIE_Slot));  // the two IEs' slots
          op.b = uint16_t(op.b * sizeof(_SIE_Slot));
          [[fallthrough]];
        case cpu_handler::kCmpJumpOn:
          op.c = bytes(op.c);
          op.d = uint16_t(bytes(op.d));
          break;
        case cpu_handler::kCmpChainConst:
        case cpu_handler::kCmpBothConst:
        case cpu_handler::kCmpEitherConst:
        case cpu_handler::kCmpBothConstBegun:
        case cpu_handler::kCmpEitherConstBegun: {
          // The conditional jump after the comparisons holds where the step goes on; b is 0 where
          // the condition's target lies behind (the jump's own c, an index, then leads there).
          Op& jump = ops[i + 2 * op.d + 1];
          jump.a = uint16_t(bytes(jump.a));
          jump.b = uint16_t(bytes(jump.b));
          // Of begun values, each comparison's d (which no step reads otherwise) the byte offset of
          // its IE's slot.
          if (op.handler == cpu_handler::kCmpBothConstBegun ||
              op.handler == cpu_handler::kCmpEitherConstBegun) {
            op.d = uint16_t(op.a * sizeof(_SIE_Slot));
            ops[i + 1].d = uint16_t(ops[i + 1].a * sizeof(_SIE_Slot));
          }
          break;
        }
        case cpu_handler::kLoopWithinOn:
        case cpu_handler::kCopyPopOn:
        case cpu_handler::kCopyPopOnBegun:
          op.c = bytes(op.c);
          break;
        case cpu_handler::kCopyPopBegun:
          // c and k: the byte offsets of the two IEs' slots, written to and copied from.
          op.c = uint32_t(op.a * sizeof(_SIE_Slot));
          op.k = uint32_t(op.b * sizeof(_SIE_Slot));
          break;
        default:
          break;
      }
    }
    // The single reads of more than 32 bits written whole hold their node's flags word in k (the
    // bit order; instance 0), which no step before takes from them.
    for (Op& op : ops)
      if (op.handler == cpu_handler::kBeginReadLong || op.handler == cpu_handler::kBeginReadMark)
        op.k = op.code == OP_READ_LSB ? IE_FLAG_LSB : 0;
  }
  if (keep) {
    const void* const* targets = CPU::StepTargets();
    for (Op& op : ops) op.target = targets[op.handler];
    // The blocks follow the steps in the same buffer, aligned, so that a block step reaches its
    // block from its own address: k becomes the distance.
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= alignof(FixedBlock));
    const size_t blocksAt =
        (count * sizeof(Op) + alignof(FixedBlock) - 1) / alignof(FixedBlock) * alignof(FixedBlock);
    const size_t bytes = blocksAt + m_blocks.size() * sizeof(FixedBlock);
    ops.resize((bytes + sizeof(Op) - 1) / sizeof(Op));
    if (!m_blocks.empty())
      std::memcpy(reinterpret_cast<char*>(ops.data()) + blocksAt, m_blocks.data(),
                  m_blocks.size() * sizeof(FixedBlock));
    for (uint32_t i = 0; i < count; ++i)
      if (ops[i].handler == cpu_handler::kFixedBlock || ops[i].handler == cpu_handler::kFixedBlockGuard)
        ops[i].k = uint32_t(blocksAt + ops[i].k - i * sizeof(Op));
    m_opCount = count;
    m_ops = std::move(ops);
    m_blocks = {};
    m_entryState = m_constState;
    if (m_ops[0].handler == cpu_handler::kLayerBeginFresh)
      for (uint32_t i = 1; i <= m_ops[0].c; ++i)
        m_entryState[m_ops[i].a] = ie_state::kPresent | ie_state::kValid;
    // The constants' bytes hold at least kLargeFixedStateWords words.
    std::memcpy(m_entryFixed, m_entryState.data(), sizeof m_entryFixed);
    m_registerCount = registers;
    const uint32_t stateWords = (m_ieCount + 7) / 8;
    m_entryPairs = stateWords <= kLargeFixedStateWords && registers <= 4 ? uint8_t((stateWords + 1) / 2) : 0;
    m_writtenConsts.clear();
    for (uint32_t i = 0; i < m_constCount; ++i)
      if (writesConst[i])
        m_writtenConsts.push_back(
            {uint32_t(i * sizeof(_SIE_Slot)), {uint32_t(m_constValues[i].kind), m_constValues[i].value}});
    m_writtenCount = uint32_t(m_writtenConsts.size());
    if (m_writtenCount != 0) m_firstWritten = m_writtenConsts[0];
    // Only value begins set a presence bit and only reads of an empty first value clear one.
    uint32_t first = UINT32_MAX, last = 0;
    for (const Op& op : std::span(m_ops.data(), m_opCount)) {
      switch (op.code) {
        case OP_IE_BEGIN:
        case OP_COMP_BEGIN:
        case OP_IE_BEGIN_SKIP:
        case OP_READ_LSB:
        case OP_READ_MSB:
        case OP_READ_LSB_POP:
        case OP_READ_MSB_POP:
          first = std::min<uint32_t>(first, op.a / 8);
          last = std::max<uint32_t>(last, op.a / 8);
          break;
        default:
          break;
      }
    }
    m_presence = first != UINT32_MAX ? PresenceWords{first, last - first + 1} : PresenceWords{};
    // The short end: two to four presence words as two pairs of words, five or six as three, and
    // one constant put back. A program that writes none puts back a constant it never writes,
    // which holds that value already.
    m_endShort = kEndGeneral;
    if (m_presence.count >= 2 && m_presence.count <= 6 && m_writtenCount <= 1) {
      m_endPair = m_presence.first + m_presence.count - 2;
      m_endMiddle = m_presence.first + 2;
      bool restores = m_writtenCount == 1;
      for (uint32_t i = 0; i < m_constCount && !restores; ++i)
        if (!writesConst[i]) {
          m_firstWritten = {uint32_t(i * sizeof(_SIE_Slot)),
                            {uint32_t(m_constValues[i].kind), m_constValues[i].value}};
          restores = true;
        }
      if (restores) m_endShort = m_presence.count <= 4 ? kEndTwoPairs : kEndThreePairs;
    }
    // A run that ends at its composites' ends then takes the short end's pairs without a test.
    if (m_endShort != kEndGeneral)
      for (Op& op : std::span(m_ops.data(), m_opCount))
        if (op.handler == cpu_handler::kCompEndRunLast) {
          op.handler =
              m_endShort == kEndTwoPairs ? cpu_handler::kCompEndRunTwo : cpu_handler::kCompEndRunThree;
          op.target = targets[op.handler];
        }
  }
  return 0;
}
