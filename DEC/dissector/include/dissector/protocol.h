#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dissector/stkxml.h"
#include "platform/export.h"

class CCtiFile;
class CDecCtxt;
class CDecRes;
class CDinFile;
class CDinProgram;
class CProtocol;
class CProtocolManager;
class CPU;
class CStk;
class IDecReassemble;
struct _DinInputInfo;
struct _SDecResRoot;
struct _SIE_Value;
struct _SProtocol_Hdr;
struct _SInstruction;
struct _SProtocol_Value;
struct _SVariant;

/// One condition of a next-protocol entry: a comparison of the values of one IE of the owning
/// protocol with the numbers of its values text.
class TALVEX_EXPORT CCondition {
 public:
  CCondition() = default;

  /// Sets the IE name (the identifier in the owning protocol's catalogue), the IE id resolved
  /// from it (0xFFFFFFFF when the catalogue has no such identifier), the values text and the
  /// comparison, then reads the values text (ParseValues).
  void Set(const char* ieName, uint32_t ieId, const char* valuesText, _EConditionType type);

  /// Reads the values text: spaces removed, split at commas, empty pieces skipped; a piece with
  /// "-" sets the range (the numbers before and after it) and ends the reading; otherwise EQ
  /// appends the piece's number to the value list and every other type makes it the single value
  /// (the last one wins). A piece without leading digits reads as 0.
  void ParseValues();

  /// True when an IE value of the decode in ctxt satisfies the condition.
  bool Test(CDecCtxt* ctxt) const;
  /// True when a value of the chain from `values` (the IE's first value in the protocol
  /// instance just decoded; NULL when the IE has none) satisfies the condition.
  bool TestValues(const _SIE_Value* values) const;

  /// The IE name as loaded.
  const char* GetIeName() const { return m_ieName.c_str(); }
  /// The IE id resolved at load; 0xFFFFFFFF when the name is not in the catalogue.
  uint32_t GetIeId() const { return m_ieId; }
  /// The values text as loaded.
  const char* GetValuesText() const { return m_valuesText.c_str(); }
  /// The comparison.
  _EConditionType GetConditionType() const { return m_type; }
  /// The single value (GT, GE, LT, LE, NE).
  int32_t GetSingleValue() const { return m_singleValue; }
  /// The listed values (EQ).
  const std::vector<int32_t>& GetValueList() const { return m_valueList; }
  /// The low end of the range (RNG).
  uint32_t GetRangeLow() const { return m_rangeLow; }
  /// The high end of the range (RNG).
  uint32_t GetRangeHigh() const { return m_rangeHigh; }

 private:
  int32_t m_singleValue = 0;
  std::vector<int32_t> m_valueList;
  uint32_t m_rangeLow = 0;
  uint32_t m_rangeHigh = 0;
  std::string m_ieName;
  std::string m_valuesText;
  uint32_t m_ieId = 0xFFFFFFFF;
  _EConditionType m_type = CONDITION_NONE;
};

/// One next-protocol entry of a protocol: its conditions (alternatives) and the protocol they
/// lead to.
class TALVEX_EXPORT CProtocolSelector {
 public:
  CProtocolSelector() = default;

  /// True when any condition is true (tried in order); a selector without conditions never is.
  bool Test(CDecCtxt* ctxt) const;
  /// Test against `instance`, the protocol instance just decoded (NULL: the protocol is absent).
  bool TestInstance(const _SProtocol_Value* instance) const;

  /// Number of conditions.
  uint32_t GetConditionNum() const { return static_cast<uint32_t>(m_conditions.size()); }
  /// The condition at index; NULL when index is not below the count.
  const CCondition* GetCondition(uint32_t index) const {
    return index < m_conditions.size() ? &m_conditions[index] : nullptr;
  }
  /// The protocol this entry leads to.
  CProtocol* GetTarget() const { return m_target; }

 private:
  friend class CStk;
  std::vector<CCondition> m_conditions;
  CProtocol* m_target = nullptr;
};

/// Frees an array of protocols made for a stack.
struct ProtocolArrayRelease {
  TALVEX_EXPORT void operator()(CProtocol* protocols) const;
};
/// The protocols of a stack, contiguous, index = protocol id.
using ProtocolArray = std::unique_ptr<CProtocol[], ProtocolArrayRelease>;

/// One protocol of a stack: decoded by its compiled program (din) or handed to a reassembly
/// module (reasm), with the selectors that choose the protocol after it. Lives as long as its
/// stack; its catalogue and program files belong to the protocol catalogue.
class TALVEX_EXPORT CProtocol {
 public:
  /// A new protocol of that type with every other field empty; NULL when memory is exhausted.
  static CProtocol* CreateInstance(_eProtocolType type);
  /// Destroys a protocol made by CreateInstance.
  void DeleteInstance();

  CProtocol(const CProtocol&) = delete;
  CProtocol& operator=(const CProtocol&) = delete;

  /// Takes the catalogue file of the protocol's name from its protocol catalogue. 0, or -1 for a
  /// reasm protocol, a name the catalogue does not know, or a catalogue file that cannot be read.
  int LoadCti();
  /// Takes the program file of the protocol's name and its program, checked for the machine. 0, or
  /// -1 for a reasm protocol, an unknown name, a program file without content, or a program that
  /// the machine refuses (CDinProgram::Create).
  int LoadDin();
  /// Binds a reassembly module object: the catalogue's module of the protocol's name, its export
  /// "CreateInstance", then Init(stack, parent protocol). 0; -1 (keeping no object) when there is
  /// no such module, the export is missing, it returns NULL, or Init does not return 0 (the
  /// object is then released). A bound object is kept for the life of the process.
  int LoadReasm(CStk* stack);

  /// Decodes this protocol and, through next-protocol selection, the ones after it; the OR of the
  /// result bits.
  int Decode(CDecCtxt* ctxt);
  /// Decode where the caller has checked the context: `res` is its decRes. Hot (see CPU::Finish).
  __attribute__((noinline, hot, visibility("hidden"))) int DecodeChecked(CDecCtxt* ctxt, CDecRes* res);

  /// The catalogue file (NULL before LoadCti and for reasm protocols).
  CCtiFile* GetCtiFile() const { return m_pCtiFile; }
  /// The program file (NULL before LoadDin and for reasm protocols).
  CDinFile* GetDinFile() const { return m_pDinFile; }
  /// The program taken from the program file by LoadDin (NULL before).
  _DinInputInfo* GetDinInputInfo() const { return m_pDinInput; }
  /// The program as the machine runs it (NULL before LoadDin and for reasm protocols).
  const CDinProgram* GetProgram() const { return m_pProgram; }
  /// The protocol chosen by the last Decode; NULL when none.
  CProtocol* GetNextProtocol() const { return m_pNextProtocol; }
  /// The target of the default next-protocol entry; NULL when none.
  CProtocol* GetDefaultNextProtocol() const { return m_pDefaultNextProtocol; }
  /// The protocol's name in its stack.
  const char* GetProtocolName() const { return m_szName; }
  /// The protocol id: its position in the stack.
  uint32_t GetProtocolId() const { return m_nProtocolId; }
  /// din or reasm.
  _eProtocolType GetProtocolType() const { return m_eType; }
  /// The protocol whose selector leads to this one; NULL for the root.
  CProtocol* GetParentProtocol() const { return m_pParentProtocol; }
  /// Number of selectors (next-protocol entries).
  uint32_t GetUpperProtocolNum() const { return static_cast<uint32_t>(m_selectors.size()); }
  /// The selector at index; NULL when index is not below the count.
  const CProtocolSelector* GetSelector(uint32_t index) const {
    return index < m_selectors.size() ? &m_selectors[index] : nullptr;
  }
  /// din: the program header's IE id count; reasm, or before LoadDin: 0.
  uint32_t GetTotalIENum() const;
  /// din: the program's constants with count set to their number; reasm, or before LoadDin:
  /// NULL and 0.
  _SVariant* GetConstIe(unsigned long& count) const;
  /// Sets index to 0 and returns NULL.
  CProtocol* GetUpperProtocol(unsigned long& index) const;
  /// The bound reassembly object; NULL when none is bound.
  IDecReassemble* GetReassembleObject() const { return m_pReassemble; }
  /// The protocol catalogue the protocol takes its files from.
  CProtocolManager* GetProtocolManager() const { return m_pProtocolManager; }

 protected:
  CProtocol() = default;
  virtual ~CProtocol();

 private:
  friend class CStk;
  friend struct ProtocolArrayRelease;

  /// count protocols of type din with every other field empty; empty when memory is exhausted.
  static ProtocolArray CreateArray(uint32_t count);

  /// Whether the machine `cpu` can run the program on the result of `root`: there are both, and
  /// the result lays out the protocol's id with the program's IE count.
  __attribute__((noinline)) bool FitsLayout(const CPU* cpu, const _SDecResRoot* root) const;
  /// The next protocol after a decode of this one, whose values are those of protocol id
  /// `protocolId` in the result of `root`: the first selector whose test is true, else the default
  /// next protocol (also when there are no selectors).
  CProtocol* SelectProtocol(const _SDecResRoot* root, uint32_t protocolId);
  /// Compiles the selectors when program fusion is on (CDinProgram::SetFusion): the EQ conditions
  /// of each IE become one table from value to the first selector that lists it; the other
  /// conditions are walked as they are. Conditions on IE ids the program does not have never hold
  /// and are left out. Called once the selectors and the program are set.
  void CompileSelection();
  /// SelectProtocol after a run of the program on the result it was last found to fit (FitsLayout,
  /// m_checkedFor).
  CProtocol* SelectLaidOut() const;
  /// SelectLaidOut for the plans other than one table, a pair and a guarded table.
  __attribute__((noinline)) CProtocol* SelectLaidOutOther(const _SProtocol_Value& instance) const;
  /// The compiled selection over `instance`, which has the compiled IE id count: the target of
  /// the first selector with a true condition, else the default next protocol.
  CProtocol* SelectCompiled(const _SProtocol_Value& instance) const;
  /// SelectCompiled where one hashed table is the whole selection.
  CProtocol* SelectOneTable(const _SProtocol_Value& instance) const;
  /// The target a hashed table chooses for the values from `v` on (SelectOneTable, SelectGuarded).
  template <class Hashed>
  CProtocol* HashedTarget(const Hashed& table, const _SIE_Value* v) const;
  /// SelectCompiled where comparisons with one value come before one hashed table.
  CProtocol* SelectGuarded(const _SProtocol_Value& instance) const;
  /// SelectCompiled where two hashed tables of the same entries are the whole selection.
  CProtocol* SelectPair(const _SProtocol_Value& instance) const;
  /// The selectors tested in order over `instance` (NULL: the protocol is absent).
  CProtocol* SelectWalked(const _SProtocol_Value* instance) const;

  /// The EQ conditions on one IE: from each listed value to the lowest selector index that lists
  /// it. The values are found by a perfect hash: bucket (value * multiplier) >> shift holds the value
  /// or no value at all (selector UINT32_MAX); where no multiplier separates the values within the
  /// size allowed, multiplier is 0 and the sorted entries are searched.
  struct SelectionTable {
    struct Bucket {
      uint32_t value = 0;
      uint32_t selector = UINT32_MAX;
      // The selector's target; the default next protocol where the bucket holds no value.
      CProtocol* target = nullptr;
      /// The selector of `v` if the bucket holds it; UINT32_MAX otherwise.
      uint32_t SelectorOf(uint32_t v) const { return value == v ? selector : UINT32_MAX; }
    };
    uint32_t ieId = 0;
    uint32_t slot = 0;          // byte offset of the IE's slot among an instance's slots
    uint32_t presenceByte = 0;  // the IE is present when ie_bits[presenceByte] & presenceMask
    uint8_t presenceMask = 0;
    uint32_t multiplier = 0;
    uint32_t shift = 0;
    std::vector<Bucket> buckets;
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // (value, selector) sorted by value
    /// The selector index of value; UINT32_MAX when it is not listed.
    uint32_t Find(uint32_t value) const { return multiplier == 0 ? FindSorted(value) : FindHashed(value); }
    /// Find where the values are hashed (multiplier is not 0).
    uint32_t FindHashed(uint32_t value) const { return Lookup(buckets.data(), multiplier, shift, value); }
    /// The bucket where `value` would lie in hashed buckets; it holds `value` or another.
    static const Bucket& BucketIn(const Bucket* buckets, uint32_t multiplier, uint32_t shift,
                                  uint32_t value) {
      return buckets[uint32_t(value * multiplier) >> shift];
    }
    /// The selector of `value` in hashed buckets; UINT32_MAX where it has none.
    static uint32_t Lookup(const Bucket* buckets, uint32_t multiplier, uint32_t shift, uint32_t value) {
      return BucketIn(buckets, multiplier, shift, value).SelectorOf(value);
    }
    /// The bucket where `value` would lie (the values are hashed).
    const Bucket& BucketOf(uint32_t value) const {
      return BucketIn(buckets.data(), multiplier, shift, value);
    }
    /// Find by binary search in the entries.
    uint32_t FindSorted(uint32_t value) const;
    /// Fills the buckets from the entries when a multiplier separates them.
    void BuildHash();
  };
  /// One test of the compiled selection: a walked condition or a table, on one IE. Probes run in
  /// the order of the lowest selector they can give, so that once a condition of one selector
  /// holds no later probe can give a lower one.
  enum ProbeKind : uint8_t { kProbeEqualOne, kProbeNotEqual, kProbeHashed, kProbeSorted, kProbeWalked };
  struct Probe {
    uint32_t presenceByte = 0;  // the IE is present when ie_bits[presenceByte] & presenceMask
    uint8_t presenceMask = 0;
    ProbeKind kind = kProbeWalked;
    uint8_t shift = 0;        // kProbeHashed: the table's shift
    uint32_t slot = 0;        // byte offset of the IE's slot among an instance's slots
    uint32_t value = 0;       // kProbeEqualOne: the listed value; kProbeNotEqual: the single value
    uint32_t multiplier = 0;  // kProbeHashed: the table's multiplier
    uint32_t selector = 0;    // the selector of a walked condition or of the one listed value
    const SelectionTable::Bucket* buckets = nullptr;  // kProbeHashed
    const SelectionTable* table = nullptr;            // kProbeSorted
    const CCondition* condition = nullptr;            // kProbeWalked
    // In m_guards: the comparison holds for a value whose difference from low is at most span
    // (unsigned), and chooses target.
    uint32_t low = 0;
    uint32_t span = 0;
    CProtocol* target = nullptr;
    /// kProbeHashed: the selector of `value` in the table; UINT32_MAX where it has none.
    uint32_t FindHashed(uint32_t v) const { return SelectionTable::Lookup(buckets, multiplier, shift, v); }
    /// kProbeHashed: the bucket where `value` would lie.
    const SelectionTable::Bucket& BucketOf(uint32_t v) const {
      return SelectionTable::BucketIn(buckets, multiplier, shift, v);
    }
  };

  // What every hop of a decode reads comes first, together (the name, 1 KB, comes last).
  uint32_t m_nProtocolId = 0;
  _eProtocolType m_eType = PROTOCOL_TYPE_DIN;
  CDinProgram* m_pProgram = nullptr;     // checked copy of the program for the machine, owned
  CProtocol* m_pNextProtocol = nullptr;  // written by every Decode
  CProtocol* m_pDefaultNextProtocol = nullptr;
  // The serial number of the decode result whose layout the program was last found to fit (the
  // machine runs it on that result without checking again); 0 for none.
  uint64_t m_checkedFor = 0;
  // Set with m_checkedFor, fixed for that result: the protocol's header and first instance, the
  // byte of its presence bit (m_selectMask), and the byte and bit of its touched mark
  // (CDecRes::Touch; the presence bit itself where the program begins fresh).
  const _SProtocol_Hdr* m_header = nullptr;
  _SProtocol_Value* m_firstInstance = nullptr;
  const uint8_t* m_presentByte = nullptr;
  uint8_t* m_touchedByte = nullptr;
  uint8_t m_touchedMask = 0;
  std::vector<CProtocolSelector> m_selectors;
  // IE ids of the program the selection was compiled for; kNotCompiled, which no instance has,
  // when the selectors are walked as they are.
  static constexpr uint32_t kNotCompiled = UINT32_MAX;
  uint32_t m_selectionIeCount = kNotCompiled;
  // How the next protocol is chosen: by default alone, by walking the selectors, by one hashed
  // table, by two hashed tables of the same entries, by several tables whose values are all hashed,
  // by comparisons with one value ahead of one hashed table, or by the compiled probes.
  enum SelectPlan : uint8_t {
    kNoSelectors,
    kWalked,
    kOneTable,
    kHashedPair,
    kHashedTables,
    kGuardedTable,
    kCompiled
  };
  SelectPlan m_selectPlan = kNoSelectors;
  // The plan for instances a run of the program leaves (SelectLaidOut): m_selectPlan when it was
  // compiled for the program's IE count, else the walk.
  SelectPlan m_laidOutPlan = kNoSelectors;
  // The protocol's bit in its presence byte (m_presentByte), set with the plans; 0 when it has no
  // selectors, so that the one test of SelectLaidOut takes the default for both.
  uint8_t m_selectMask = 0;
  std::vector<SelectionTable> m_selectionTables;
  std::vector<Probe> m_probes;  // the compiled plan's tests, by their lowest selector
  // kGuardedTable: comparisons with one value, by selector, none of whose selectors is above
  // those of the one hashed table left (m_guardedTable). The first that holds chooses.
  std::vector<Probe> m_guards;
  Probe m_guardedTable;
  CProtocol* m_pParentProtocol = nullptr;
  CDinFile* m_pDinFile = nullptr;
  _DinInputInfo* m_pDinInput = nullptr;
  _SInstruction* m_pInstructions = nullptr;  // the program, from m_pDinInput
  CCtiFile* m_pCtiFile = nullptr;
  IDecReassemble* m_pReassemble = nullptr;
  void* m_hReassembleModule = nullptr;
  CProtocolManager* m_pProtocolManager = nullptr;
  // Last: the name is read only while the stack is loaded.
  char m_szName[1024] = {};
};
