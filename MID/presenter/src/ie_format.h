#pragma once

#include <cstddef>
#include <cstdint>

struct _CtiNodeInfo;
struct _SIE_Value;

namespace presenter_detail {

/// The captured bytes of one frame: nothing outside [bytes, bytes + length) is ever read.
struct FrameBytes {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
};

/// Where a domain name's compression pointers count from: the first byte of the protocol that
/// holds the name. Without one, a pointer ends the name as an error.
struct PointerBase {
  bool known = false;
  uint32_t offset = 0;
};

/// The display text of value decoded with node (see CDecViewBuilder::FormatMtMoColumnIeValue);
/// returns its length.
size_t FormatIeValue(const _CtiNodeInfo& node, const _SIE_Value& value, char* out, int size, FrameBytes frame,
                     PointerBase base);

/// The value's bits in frame (see CDecViewBuilder::FormatBinForIeValue); empty when its bytes are
/// not all in frame. Returns the text's length.
size_t FormatBinValue(const _SIE_Value& value, FrameBytes frame, char* out, int size);

/// Reads one domain name in the wire form with message compression at offset at of frame and
/// writes its text into out (size bytes). Returns the offset after the name's own bytes (its
/// labels up to the first pointer and the pointer, or its labels and the terminating zero); on an
/// error (a name of more than 256 characters, a pointer followed too often, a label or pointer
/// outside the frame, a pointer without a base) "DNS name error..." ends the text, *failed (when
/// given) is set and the offset is where reading stopped (at most frame.length).
uint32_t ReadDomainName(FrameBytes frame, uint32_t at, PointerBase base, char* out, int size, bool* failed);

}  // namespace presenter_detail
