#pragma once

#include <memory>
#include <unordered_map>

#include "dissector/ctifile.h"
#include "platform/export.h"

struct _SQorTree;

namespace qorcompile_detail {
struct CtiCatalogue;
}

/// The catalogue generator: turns the linked and fixed parse tree of one protocol into the content
/// of its .cti file (header, constant and variable nodes, the node tree below the packet and the
/// node index by id), ready for CCtiFile::WriteFile.
///
/// While it works it gives every definition of the tree its member list (the IE-like items of its
/// body, control statements flattened, breaks left out); the lists stay in the tree afterwards.
class TALVEX_EXPORT CQor2CtiNode {
 public:
  /// An empty generator; each Generate makes one catalogue that Free (or the destructor) releases.
  CQor2CtiNode();
  /// Frees every catalogue this generator made that was not freed yet.
  ~CQor2CtiNode();
  CQor2CtiNode(const CQor2CtiNode&) = delete;
  CQor2CtiNode& operator=(const CQor2CtiNode&) = delete;

  /// Builds the catalogue of root. On success returns true and out points at a new catalogue whose
  /// index is already filled (header->nodeCount slots); it belongs to this generator until Free.
  /// Returns false with out NULL, after logging through the compiler-wide log, when the tree has
  /// no packet (QOR_LOG_MESSAGE), a definition contains itself (QOR_LOG_WARNING), a constant or named value
  /// cannot be stored, or a compound has more members than a catalogue node can hold.
  bool Generate(_SQorTree* root, _CtiInputInfo*& out);

  /// Frees a catalogue from Generate: its nodes, their sub-member arrays and strings, the extra
  /// nodes, the index, the constant and variable nodes, the header and the input. NULL and
  /// catalogues this generator did not make are ignored.
  void Free(_CtiInputInfo* info);

 private:
  /// The catalogues handed out and not yet freed, by their input.
  std::unordered_map<_CtiInputInfo*, std::unique_ptr<qorcompile_detail::CtiCatalogue>> made_;
};
