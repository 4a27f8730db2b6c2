#pragma once

#include <cstdint>

#include "platform/export.h"

class CDecRes;
class CPU;
class CStk;
class IDataProcessorNode;
class SessionInterface;
struct _SDecResRoot;
struct _SFrame;

/// Which bits of the frame the next protocol decodes, as one protocol's payload mark left it.
struct _SPayloadRecord {
  uint32_t beginBit;   ///< first bit of the field: the next protocol's start and position
  uint32_t bitLength;  ///< bits of the field
  uint8_t set;         ///< non-zero once a field is recorded in the current decode
};

/// The state of one frame's decode, carried from protocol to protocol: the frame, the data window
/// of the current protocol, the machine, the result and the payload record. One per stack
/// decoder, refilled for every frame (the session and the machine, the decoder's own, once); a
/// reassembly module receives it and leaves those two as they are. Bit numbers count from
/// bit 0 of the first byte after the frame header. All fields start zero.
class TALVEX_EXPORT CDecCtxt {
 public:
  CDecCtxt() = default;
  virtual ~CDecCtxt();
  CDecCtxt(const CDecCtxt&) = delete;
  CDecCtxt& operator=(const CDecCtxt&) = delete;

  CStk* stk = nullptr;                  ///< stack of the frame being decoded
  const uint8_t* frameBytes = nullptr;  ///< first byte after the frame header
  uint32_t frameLength = 0;             ///< bytes at frameBytes (the header's captured length)
  CPU* cpu = nullptr;                   ///< the virtual machine
  _SDecResRoot* arenaRoot = nullptr;    ///< arena root of decRes
  CDecRes* decRes = nullptr;            ///< the decode result being filled
  uint32_t protocolId = 0;              ///< protocol being decoded (set before each machine run)
  uint32_t bitPos = 0;                  ///< current bit position
  uint32_t startBit = 0;                ///< first bit of the current protocol's window
  uint32_t bitLength = 0;               ///< bits of the window: [startBit, startBit + bitLength)
  _SPayloadRecord payload{};            ///< field marked for the next protocol
  IDataProcessorNode* node = nullptr;   ///< pipeline node that asked for the decode, or NULL
  SessionInterface* session = nullptr;  ///< session of the decoder
  uint32_t parentProtocolId = 0;        ///< protocol that selected the current one
  _SFrame* frame = nullptr;             ///< header of the frame being decoded
};
