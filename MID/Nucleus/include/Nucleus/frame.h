#pragma once

#include <cstddef>
#include <cstdint>

/// A frame record's size (header and data) less its length field: the length counts the bytes from
/// offset 34 (the kind) to the end of the record.
constexpr uint32_t FRAME_LENGTH_BIAS = 34;

/// The 40-byte header that precedes a frame's bytes everywhere after capture. Packed and
/// little-endian; it is stored as it stands inside trace records.
#pragma pack(push, 1)
struct _SFrame {
  uint32_t length;           ///< bytes from offset FRAME_LENGTH_BIAS to the end of the record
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
  uint64_t RecordSize() const { return uint64_t(length) + FRAME_LENGTH_BIAS; }
  /// The length field of a frame of dataLength data bytes.
  static constexpr uint32_t LengthFor(uint32_t dataLength);
};
#pragma pack(pop)

constexpr uint16_t FRAME_KIND_PACKET = 0xFFFF;
constexpr uint16_t FRAME_KIND_TEXT = 1;
/// Data area of a text frame: a NUL-terminated text.
constexpr uint32_t FRAME_TEXT_AREA = 65536;

constexpr uint32_t _SFrame::LengthFor(uint32_t dataLength) {
  return dataLength + uint32_t(sizeof(_SFrame)) - FRAME_LENGTH_BIAS;
}

static_assert(sizeof(_SFrame) == 40);
static_assert(offsetof(_SFrame, length) == 0);
static_assert(offsetof(_SFrame, portId) == 4);
static_assert(offsetof(_SFrame, frameNo) == 6);
static_assert(offsetof(_SFrame, seconds) == 14);
static_assert(offsetof(_SFrame, microseconds) == 18);
static_assert(offsetof(_SFrame, stackIndex) == 22);
static_assert(offsetof(_SFrame, firstProtocolId) == 24);
static_assert(offsetof(_SFrame, reserved) == 26);
static_assert(offsetof(_SFrame, kind) == FRAME_LENGTH_BIAS);
static_assert(offsetof(_SFrame, dataLength) == 36);
