#pragma once

#include <cstddef>
#include <cstdint>

/// The 40-byte header that precedes a frame's bytes everywhere after capture. Packed and
/// little-endian; it is stored as it stands inside trace records.
#pragma pack(push, 1)
struct _SFrame {
  uint32_t length;           ///< bytes from offset 34 to the end of the record: data length + 6
  uint16_t portId;           ///< global id of the probe port that captured the frame
  uint64_t frameNo;          ///< number of the frame in its session, from 0 (its trace record number)
  uint32_t seconds;          ///< capture time, seconds since 1970-01-01 UTC
  uint32_t microseconds;     ///< capture time, microsecond part
  uint16_t stackIndex;       ///< index of the session's stack the frame is decoded with
  uint16_t firstProtocolId;  ///< protocol of that stack where decoding starts; 0 is the root
  uint8_t reserved[8];       ///< 0
  uint16_t kind;             ///< FRAME_KIND_PACKET for a captured packet, FRAME_KIND_TEXT for a text frame
  uint32_t dataLength;       ///< number of data bytes that follow the header

  /// The frame's bytes, which follow the header.
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + sizeof(_SFrame); }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(_SFrame); }
  /// Bytes of the whole record (header and data) as the length field says.
  uint64_t RecordSize() const { return uint64_t(length) + 34; }
};
#pragma pack(pop)

constexpr uint16_t FRAME_KIND_PACKET = 0xFFFF;
constexpr uint16_t FRAME_KIND_TEXT = 1;
/// Data area of a text frame: a NUL-terminated text.
constexpr uint32_t FRAME_TEXT_AREA = 65536;
/// Header size plus length equals the whole record's size minus this.
constexpr uint32_t FRAME_LENGTH_BIAS = 34;

static_assert(sizeof(_SFrame) == 40);
static_assert(offsetof(_SFrame, length) == 0);
static_assert(offsetof(_SFrame, portId) == 4);
static_assert(offsetof(_SFrame, frameNo) == 6);
static_assert(offsetof(_SFrame, seconds) == 14);
static_assert(offsetof(_SFrame, microseconds) == 18);
static_assert(offsetof(_SFrame, stackIndex) == 22);
static_assert(offsetof(_SFrame, firstProtocolId) == 24);
static_assert(offsetof(_SFrame, reserved) == 26);
static_assert(offsetof(_SFrame, kind) == 34);
static_assert(offsetof(_SFrame, dataLength) == 36);
