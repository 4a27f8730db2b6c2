#pragma once

#include <cstdint>

#include "Nucleus/pipeline.h"
#include "Nucleus/timevalue.h"

class CDecCtxt;
class CProtocol;
class CStk;

/// A reassembly module's object: a protocol of type reasm hands the frames routed to it to one
/// such object, which collects the pieces of a fragmented unit and feeds the whole unit back into
/// the pipeline. A module is a library in the reassembly directory whose only export is the
/// factory "CreateInstance" (ReassembleFactory). No exception leaves any of these operations.
class IDecReassemble : public IJexUnknown {
 public:
  /// Prepares the object for a stack; parent is the protocol whose selector leads to the
  /// reassembly protocol. 0 on success; any other value makes the engine release the object and
  /// decode the protocol by selection alone.
  virtual int Init(CStk* stack, CProtocol* parent) = 0;
  /// Handles one frame routed to the reassembly protocol; the context carries the decode result
  /// so far, the frame, the session, the parent protocol id and the asking pipeline node. The
  /// result is the protocol's decode result; nothing is decoded after it.
  virtual int Decode(CDecCtxt* ctxt) = 0;
  /// A value of the module's own; the engine does not call it.
  virtual uint64_t GetReservedValue() = 0;
  /// The module's long name; the engine does not call it.
  virtual const char* GetReassembleName() = 0;
  /// The module's short name; the engine does not call it.
  virtual const char* GetReassembleShortName() = 0;
  /// Passes a time to the module's time-out handling; the engine does not call it.
  virtual int tickCallback(const _STimeVal& now) = 0;

 protected:
  ~IDecReassemble() = default;
};

/// The export "CreateInstance" of a reassembly module: a new object, or NULL when none can be made.
using ReassembleFactory = IDecReassemble* (*)();

/// The name under which a reassembly module exports its factory.
inline constexpr const char kReassembleFactoryName[] = "CreateInstance";
