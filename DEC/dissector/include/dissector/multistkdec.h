#pragma once

#include <vector>

#include "platform/export.h"

class CDecCtxt;
class CDecRes;
class CPU;
class CStk;
class CStkManager;
class IDataProcessorNode;
class SessionInterface;
struct _SFrame;

/// The entry point for decoding frames: turns a frame into a filled decode result with the stack
/// that the frame's stack index names among the session's stacks. Owns private instances of the
/// session's stacks, one decode result per stack, one machine and one context, so decoders never
/// share state; each serves the one thread that uses it and takes no locks.
class TALVEX_EXPORT CMultiStkDec {
 public:
  /// Arena bytes of each decode result, as counted for 4-byte pointers.
  static constexpr int kArenaBytes = 5191680;
  /// Entries of the machine's work stack.
  static constexpr int kWorkEntries = 65536;

  /// A decoder for the session's stacks, instanced through the process-wide stack catalogue.
  /// NULL when memory runs out.
  static CMultiStkDec* CreateInstance(SessionInterface* session);
  /// The same with the stacks instanced through `stacks` (which must outlive the decoder).
  static CMultiStkDec* CreateInstance(SessionInterface* session, CStkManager* stacks);

  /// Decodes `frame`. `out` receives the decode result that now holds it (valid until the next
  /// decode with the same stack index on this decoder). Returns the OR of the result bits (0: all
  /// decoded), or -1 when the frame cannot be decoded at all: a NULL frame, a session without
  /// stacks, a stack index beyond the session's stacks, a stack that could not be loaded (`out`
  /// NULL in these cases), or an unknown first protocol id (`out` set). `node` is the pipeline
  /// node that asks, NULL when none; a reassembly module injects datagrams only for a node. Hot
  /// (see CPU::Finish).
  __attribute__((hot)) int Decode(_SFrame* frame, CDecRes*& out, IDataProcessorNode* node);

  /// The decoder's stack at that index; NULL when the index is out of range or its stack could
  /// not be loaded.
  CStk* GetStk(unsigned long stackIndex) const;

  /// Replaces the stack at the index by a fresh instance of the named stack, with a new decode
  /// result. 0, also when the index is out of range (nothing happens then); -1 when the named
  /// stack cannot be loaded or laid out (the old stack and result stay).
  int ReloadStk(unsigned stackIndex, const char* stackName);

  /// Destroys the decoder with its stack instances, decode results, context and machine.
  void Delete();

  CMultiStkDec(const CMultiStkDec&) = delete;
  CMultiStkDec& operator=(const CMultiStkDec&) = delete;

 protected:
  virtual ~CMultiStkDec();

 private:
  CMultiStkDec(SessionInterface* session, CStkManager* stacks);
  /// Empties both lists, deleting what they hold.
  void ClearLists();
  /// Fills both lists from the session's stack list.
  void BuildLists();
  /// Decode's first call, or one for a stack index beyond the lists: makes the machine and the
  /// context and rebuilds the lists for the index, then DecodeReady; -1 when either cannot be done.
  __attribute__((noinline)) int SetUpAndDecode(_SFrame* frame, CDecRes*& out, IDataProcessorNode* node);
  /// Decode once the machine, the context and the lists for the frame's stack index are there.
  int DecodeReady(_SFrame* frame, CDecRes*& out, IDataProcessorNode* node);

  CPU* m_pCpu = nullptr;            // made on the first decode
  CDecCtxt* m_pCtxt = nullptr;      // made on the first decode
  std::vector<CStk*> m_stacks;      // index = stack index; NULL where a stack did not load
  std::vector<CDecRes*> m_results;  // laid out for m_stacks at the same index
  CStkManager* m_pStkManager;
  SessionInterface* m_pSession;
};
