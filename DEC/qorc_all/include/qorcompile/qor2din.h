#pragma once

#include <memory>
#include <unordered_map>

#include "dissector/dinfile.h"
#include "platform/export.h"

struct _SQorTree;

/// The decoder program generator: turns the linked and fixed parse tree of one protocol into the
/// content of its .din file (header, constant table, variable table and the instructions the
/// decoding machine runs), ready for CDinFile::WriteFile.
///
/// The packet is walked once; every jump goes to a place bound while the code is emitted, so a
/// definition expanded by several type references gets jumps of its own in every copy. Messages go
/// through the compiler-wide log function (qorcompile/compiler_log.h).
class TALVEX_EXPORT CQor2Din {
 public:
  CQor2Din();
  /// Frees every program this generator made that was not freed yet.
  ~CQor2Din();
  CQor2Din(const CQor2Din&) = delete;
  CQor2Din& operator=(const CQor2Din&) = delete;

  /// Builds the program of root. On success returns true and out points at a new program whose
  /// header counts match its tables; it belongs to this generator until Free. Returns false with
  /// out NULL, after logging what went wrong, when the tree has no packet (QOR_LOG_MESSAGE), a constant
  /// or variable cannot be stored, an expression or operand has no instruction form, a switch,
  /// break or continue is misplaced, the registers run out (QOR_LOG_MESSAGE), or the tree breaks the
  /// parser's invariants.
  bool Generate(_SQorTree* root, _DinInputInfo*& out);

  /// Frees a program from Generate: the constant texts, the four arrays and the header. NULL and
  /// programs this generator did not make are ignored.
  void Free(_DinInputInfo* info);

  /// What one generated program owns; the input handed out is its first member.
  struct Program;

 private:
  std::unordered_map<_DinInputInfo*, std::unique_ptr<Program>> made_;
};
