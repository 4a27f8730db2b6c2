#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/export.h"

class CDecCtxt;
class CDecRes;
struct _DinInputInfo;
struct _SDecResRoot;
struct _SIE_Slot;
struct _SIE_Value;
struct _SProtocol_Value;

/// A decoder program checked for the machine and laid out for fast execution. Made only by
/// `Create`, which refuses a program that names an IE id, register or jump target out of bounds,
/// writes a decoded value into a constant, underflows the work stack on a straight-line path,
/// or can run past its last instruction. Read-only after creation; any number of machines may
/// run it at once.
class TALVEX_EXPORT CDinProgram {
 public:
  /// A checked copy of `info` (the constants are copied too); NULL when `info` is refused.
  static CDinProgram* Create(const _DinInputInfo* info);
  /// 0 when `info` would be accepted by `Create`, -1 otherwise.
  static int Check(const _DinInputInfo* info);
  /// Destroys the program.
  void Delete();

  /// Whether programs created from now on run sequences of instructions as single fused steps
  /// (the default). With fusion off every instruction is a step of its own: the plain execution
  /// the fused steps must equal, to check them against. Process-wide; a program keeps the layout
  /// it was created with.
  static void SetFusion(bool on);
  static bool Fusion();

  /// IE ids of the protocol.
  uint32_t GetIeCount() const { return m_ieCount; }
  /// Constants of the protocol (IE ids 0 .. count - 1).
  uint32_t GetConstCount() const { return m_constCount; }
  /// Instructions of the program.
  uint32_t GetInstructionCount() const { return m_opCount; }
  /// Whether a run of a protocol untouched since the last Reset starts with the layer begin that
  /// does without its tests. Such a run leaves setting the protocol's presence bit to its caller,
  /// which does it right before the run (the run reaches that layer begin before anything else).
  bool BeginsFresh() const;

  /// One instruction as the machine executes it: the operands naturally aligned, and the
  /// handler that executes it (several opcodes share one; a value begin followed by a read of
  /// the same IE is executed by one handler that then skips the read).
  struct Op {
    uint8_t code;     // the opcode as the program has it
    uint8_t handler;  // CDinProgram handler number, fixed when the program is loaded
    uint16_t a;
    uint16_t b;
    uint16_t d;          // a fused comparison's target forward; what pops arithmetic with a constant
    uint32_t c;          // for a fused begin-and-read of fixed size: the bit count
    uint32_t k;          // for a fused comparison with a constant IE b: its value; for a block: where it lies
    const void* target;  // where the machine's run loop executes the handler
  };

  CDinProgram(const CDinProgram&) = delete;
  CDinProgram& operator=(const CDinProgram&) = delete;

 protected:
  virtual ~CDinProgram();

 private:
  friend class CPU;
  /// What pops the value of arithmetic with a constant on an empty work stack (its step's d): an
  /// IE that is no constant, the size of a read with a payload mark, or the size of such a read
  /// that writes the node its value's begin left to it (BeginSized).
  enum : uint16_t { kPoppedIntoIe = 1, kPoppedAsMarkedSize = 2, kPoppedAsBegunSize = 3 };
  /// How the size of a value whose begin leaves its node to the read (BeginSized) is computed, in
  /// the begin's d: an IE less arithmetic with a constant (PushIeConstSub; kSizedByBegunLess of two
  /// values certainly begun in the instance), arithmetic with a constant (TwoIeConst;
  /// kSizedByBegunConst of a value certainly begun), or the bits left and arithmetic on them
  /// (Ie3BitsLeftConst). The first two push on the work stack.
  enum : uint16_t {
    kSizedByIeLess = 1,
    kSizedByBegunLess = 2,
    kSizedByConst = 3,
    kSizedByBitsLeft = 4,
    kSizedByBegunConst = 5
  };
  /// Value and type of a constant, to undo what a run wrote into it.
  struct ConstValue {
    int32_t kind;
    uint32_t value;
  };
  /// A field of a fixed-layout block: IE a takes the next n bits (1 to 32), LSB first or not.
  struct BlockField {
    uint16_t a;
    uint8_t n;
    bool lsb;
  };
  /// A field of a most significant bit first block as it is read when the block starts at bit s
  /// of a byte: its bits are those of the eight bytes from `byte` on (counted from the block's
  /// first byte; the eight bytes end with the field's last byte), shifted right by `shift` and cut
  /// to `mask`. `slot` is the byte offset of IE a's slot among the instance's slots.
  struct BlockRead {
    uint32_t slot;
    int32_t byte;
    uint32_t mask;
    uint16_t a;
    uint8_t shift;
  };
  /// The reads of two fields with their bit ranges side by side, which are summed in one go: each
  /// range holds the field's first and, in the high half, its last bit, counted from the block's
  /// first bit. A block of an odd number of fields leaves the first half of its first pair unused
  /// (zero), so field i is half (i + fieldCount % 2) % 2 of pair (i + fieldCount % 2) / 2.
  struct BlockPair {
    uint64_t range[2];
    BlockRead read[2];
  };
  /// Consecutive fixed-size number reads (value begin and read pairs) of ascending IEs, sixteen
  /// IEs apart at most, run as one step: the window is checked once for all their bits, and their
  /// presence bytes are tested and set as two words. A block may run on over a condition on the
  /// field before it that skips what lies between (a guard): it runs only when the condition, tested
  /// on the frame's bits first, leads to its next field.
  struct FixedBlock {
    // What a run of the block reads comes first, in as few lines as it can; the pairs' pointers for
    // the other start bits and what only the load uses come last.
    /// The first position at which the block's own reads run: the seven bytes before the block's
    /// first byte that a read may load lie inside the frame; more than any position for a block
    /// without reads of its own.
    uint64_t leadBits;
    uint32_t present;
    uint32_t firstIe;
    uint32_t tailSlot;  // the byte offset of the last field's slot among the instance's slots
    /// kPresent | kValid in the bytes of the block's IEs among the two state words from IE
    /// firstIe on (aligned: it is read as one), and a bit for each of those IEs, from firstIe on.
    alignas(16) uint64_t marks[2];
    /// Where the path for a block none of whose IEs has a value yet enters its code, for a block
    /// that starts at bit s of a byte, by s: the field count less one, with 16 added where the two
    /// fields of every pair lie in the eight bytes of the second's read (the first's read then
    /// loads the same bytes, and one load serves both) and the pairs' IEs are consecutive, up to
    /// the last field's (their slots lie at fixed distances from its slot).
    uint8_t entries[8];
    uint32_t bits;
    uint32_t stride;     // bytes of the pairs for one s
    uint32_t opBytes;    // bytes of the block's steps and of the plain jumps forward after them
    uint32_t nodeBytes;  // bytes of a value node for each field
    /// With a guard: the block runs on past field guardField when that field's value less guardLow
    /// is at most guardSpan (unsigned).
    uint32_t guardField;
    uint32_t guardRead;  // the byte offset of field guardField's read among the pairs for one s
    uint32_t guardLow;
    uint32_t guardSpan;
    /// In m_blockPairs: the (fieldCount + 1) / 2 pairs for a block that starts at bit s of a byte,
    /// by s, and their end (from which the fresh path's straight-line code reads them). The end is
    /// one more pair record, whose ranges hold the block's bits and opBytes.
    const BlockPair* pairs[8];
    const BlockPair* ends[8];
    uint32_t firstField;  // in m_blockFields
    uint32_t fieldCount;
  };

  /// Words of eight IEs, from word `first` on.
  struct PresenceWords {
    uint32_t first = 0;
    uint32_t count = 0;
  };
  /// A constant the program writes a number into, by the byte offset of its slot among an
  /// instance's slots, with its kind and value as laid out (the two fields lie side by side in a
  /// value node, and are put back with one store).
  struct WrittenConst {
    uint32_t slot;
    uint32_t kindValue[2];
  };

  CDinProgram() = default;
  /// Checks `info` and, when `keep` is set, takes its instructions and constants; 0 or -1.
  int Load(const _DinInputInfo* info, bool keep);

  // What a run reads of the program comes first, together, from a line of its own on.
  /// The steps, then the fixed blocks (see Load).
  alignas(64) std::vector<Op> m_ops;
  uint32_t m_opCount = 0;
  uint32_t m_ieCount = 0;
  uint32_t m_constCount = 0;
  uint32_t m_registerCount = 0;  // highest register operand + 1
  /// Words of the machine's per-IE bytes that a run of a small protocol starts from at once.
  static constexpr uint32_t kLargeFixedStateWords = 16;
  /// Pairs of words of the per-IE bytes that a run of a protocol untouched since the last Reset
  /// copies from m_entryState (1 to kLargeFixedStateWords / 2), for a protocol of at most
  /// kLargeFixedStateWords words and 4 registers; 0 for any other, which starts the general way.
  uint8_t m_entryPairs = 0;
  uint32_t m_writtenCount = 0;  // of m_writtenConsts
  /// m_writtenConsts' first, where it has one; for a short end (m_endShort) without one, a
  /// constant the program never writes, with the value it keeps.
  WrittenConst m_firstWritten{};
  // The words of eight IEs whose presence bits the program can change (the IEs it begins or
  // reads): only these are written back when a run leaves an instance.
  PresenceWords m_presence;
  /// Whether a run's end takes a short way: the presence bits of words m_presence.first and
  /// m_endPair written back as two pairs of words (which may overlap or be the same), or, for five
  /// or six words, as three with m_endMiddle's, and only m_firstWritten put back.
  enum : uint8_t { kEndGeneral = 0, kEndTwoPairs = 1, kEndThreePairs = 2 };
  uint8_t m_endShort = kEndGeneral;
  uint32_t m_endPair = 0;
  uint32_t m_endMiddle = 0;
  /// The first kLargeFixedStateWords words of m_entryState, in the program's own record right
  /// after what a run reads first: a run of a small protocol copies its pairs from here.
  alignas(16) uint8_t m_entryFixed[kLargeFixedStateWords * 8] = {};
  // Per IE id, 2 for a constant; padded to whole words of 8, and to at least kLargeFixedStateWords.
  std::vector<uint8_t> m_constState;
  /// The per-IE bytes a run of a protocol no run has touched since the last Reset starts from:
  /// the constants' bytes, with the composites of a first layer begin run that does without its
  /// tests there (LayerBeginFresh) already marked begun.
  std::vector<uint8_t> m_entryState;
  std::vector<uint32_t> m_constTextLen;   // byte count of each constant's text (0 for numbers)
  std::vector<ConstValue> m_constValues;  // each constant as laid out
  std::vector<WrittenConst> m_writtenConsts;
  std::vector<FixedBlock> m_blocks;  // while the load forms them
  std::vector<BlockField> m_blockFields;
  std::vector<BlockPair> m_blockPairs;
  mutable std::atomic<bool> m_unsupportedReported{false};  // an unsupported opcode was reported
};

/// The decoding virtual machine: runs a checked program over the bits of one frame and records
/// every decoded value in the context's decode result. One machine serves one thread; it
/// allocates nothing while running (value nodes come from the result's arena).
class TALVEX_EXPORT CPU {
 public:
  /// Registers of the machine.
  static constexpr uint32_t kRegisterCount = 1024;
  /// Depth of the nesting stack of protocol instances and composite values.
  static constexpr uint32_t kNestingDepth = 1024;
  /// Composite begins at most in a program's first layer begin run that runs without its tests.
  static constexpr uint32_t kFreshBegins = 7;
  /// Backward jumps a run may take without the bit position moving before it is ended.
  static constexpr uint32_t kLoopBudget = 1u << 16;

  /// A machine whose work stack holds `workEntries` u32 values (the stack decoders pass 65536);
  /// registers start at zero. NULL when `workEntries` is not positive or memory runs out.
  static CPU* CreateInstance(int workEntries);
  virtual ~CPU();

  /// Runs `program` against the context's current protocol and its data window, moving the
  /// context's bit position and possibly setting its payload record. Returns the OR of the result
  /// bits (0 when all went well): 8 when data ended early (also when the program faulted: work
  /// or nesting stack out of bounds, or the loop budget spent), 16 when a delimiter scan started
  /// beyond the frame, 32 when the result's arena was full. A context without a result, a
  /// protocol id outside the result or a result laid out for another IE count gives 8 and runs
  /// nothing. The window is clamped to the frame's bytes. An opcode the machine does not execute
  /// is passed over; the first one a program meets hands "Not supported yet" to the notifier.
  int Run(CDecCtxt* ctxt, const CDinProgram* program);

  CPU(const CPU&) = delete;
  CPU& operator=(const CPU&) = delete;

 private:
  friend class CDinProgram;  // lays its steps out with StepTargets
  friend class CProtocol;    // runs its program straight through Execute, not through the export
  CPU() = default;

  /// What a run uses only now and then, kept out of the registers.
  struct RunFrame {
    CDecCtxt* ctxt;
    const CDinProgram* program;
    _SProtocol_Value* inst;  // the instance being filled
    CDecRes* res;
    const CDinProgram::Op* code;
    uint64_t loopPos;  // position at the last backward jump that moved on
    // The end a read with one load may reach: the window's end, or before it where the eight
    // bytes from a read's first byte on would pass the frame's end. A read of n bits at pos with
    // pos + n at most this needs no other check.
    int64_t wordReadEnd;
    uint32_t windowEnd32;
    uint32_t loopBudget;  // backward jumps left without the position moving; 0 before the first
    uint32_t counter;     // the next instance number
    uint32_t top;         // entries on the work stack
  };
  /// The end of a run: the context's position set to `at`, the presence bytes written back to
  /// `current`, the constants the program wrote restored; returns `bits`. Every run ends here.
  /// Hot, as Execute, CProtocol::DecodeChecked and CMultiStkDec::Decode: the functions every frame
  /// runs through are laid out next to each other, apart from the rest of the library.
  __attribute__((noinline, hot, visibility("hidden"))) static int Finish(const RunFrame& run,
                                                                         const uint8_t* state, uint64_t at,
                                                                         _SProtocol_Value* current, int bits);
  /// How a run's end writes the presence words back: as the program says, with two pairs of words
  /// its short end (an inline end) or with two or three (Finish), or, where the load chose the step
  /// for it, with the two or three pairs the program's short end takes, without a test.
  enum EndForm : uint8_t { kEndsAny, kEndsAnyOrThree, kEndsTwoPairs, kEndsThreePairs };
  /// Finish, inline: for the program's own end, which nearly every run takes; `currentSlots` are
  /// current's slots.
  __attribute__((always_inline)) static int FinishInline(const RunFrame& run, const uint8_t* state,
                                                         uint64_t at, _SProtocol_Value* current,
                                                         const _SIE_Slot* currentSlots, int bits,
                                                         EndForm form = kEndsAny);
  /// A further instance of protocol `pid`, with the presence bytes of `current` written back and
  /// those of the new one loaded; NULL when the arena is full.
  __attribute__((cold, noinline, visibility("hidden"))) static _SProtocol_Value* NextInstance(
      const RunFrame& run, CDecRes* res, uint32_t pid, uint8_t* state, _SProtocol_Value* current);

  /// The run itself: Run on `self` once Run's checks have passed (the caller makes them), or, with
  /// `targets` given and a context without a frame (nothing else is read then), only the address
  /// of each handler's code in the run loop, by handler number, into *targets. `first` is the protocol's
  /// first instance; the caller has marked the protocol touched (CDecRes::Touch), and `untouched` tells
  /// whether it was untouched before. Never inlined nor cloned: the addresses are those of its one copy.
  __attribute__((noinline, hot, visibility("hidden"))) static int Execute(CPU* self, CDecCtxt* ctxt,
                                                                          const CDinProgram* program,
                                                                          _SProtocol_Value* first,
                                                                          bool untouched,
                                                                          const void* const** targets);
  /// A section of questions' further turns after its first (see the run loop's question step), out
  /// of the run loop, whose registers it would otherwise share: the state it reads and leaves, and
  /// how the section ended (a QuestionEnd).
  struct QuestionTurns;
  __attribute__((noinline, hot, visibility("hidden"))) static int RunQuestionTurns(QuestionTurns& q);
  /// The address of each handler's code in the run loop, by handler number (CDinProgram::Op::target).
  __attribute__((visibility("hidden"))) static const void* const* StepTargets();
  /// A value node from the result's arena that the caller writes whole; NULL when it is full.
  static _SIE_Value* TakeNode(CDecRes* res);

  // The run loop's state while it calls out (see Execute).
  struct Spill {
    const CDinProgram::Op* op;
    uint64_t pos;
    uint64_t windowEnd;
    uint64_t frameSize;
    const uint8_t* frame;
    _SIE_Slot* slots;
    int acc;
    uint32_t* nest;
  };
  Spill m_spill = {};
  std::unique_ptr<uint32_t[]> m_work;  // work stack
  uint32_t m_workEntries = 0;
  uint32_t m_registers[kRegisterCount] = {};
  // The registers, the nesting stack and the per-IE bytes are a page each or a little more, so
  // their first lines, which every run uses, would fall into one cache set; a line's gap after
  // each of the first two puts them into sets of their own.
  uint8_t m_gapAfterRegisters[64];
  uint32_t m_nesting[kNestingDepth + 1] = {};  // entries 1 .. depth; entry 0 stays 0 (the key at top level)
  uint8_t m_gapAfterNesting[64];
  // Per run, one byte per IE of the current protocol instance: bit 0 mirrors the instance's
  // presence bit (written back when the run ends or moves to another instance), bit 1 is set when
  // the IE's current node belongs to this frame (a constant, a value decoded in this instance, or
  // a number the run wrote); other nodes read as absent. Whole words of eight IEs.
  // Eight bytes more: a block tests the two words from its first IE on.
  uint8_t m_state[65536 + 16] = {};
};
