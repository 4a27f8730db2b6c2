#pragma once

#include "platform/export.h"

/// Bit copies between byte buffers. Bit positions count from the most significant bit of a byte:
/// bit 0 is 0x80 of byte 0, bit 9 is 0x40 of byte 1. Destination bits outside the copied run keep
/// their values. The caller guarantees that both buffers hold the bits named; every function
/// returns 0.
extern "C" {

/// Copies `bitCount` bits from `src` at *srcBitPos to `dst` at *dstBitPos and advances both
/// positions by `bitCount`.
TALVEX_EXPORT int CopyBitsNToN(unsigned char* dst, unsigned* dstBitPos, const unsigned char* src,
                               unsigned* srcBitPos, unsigned bitCount);

/// Copies `bitCount` bits from `src` at *srcBitPos to `dst` at bit 0 and advances *srcBitPos.
TALVEX_EXPORT int CopyBitsSrcOffsetNToN(unsigned char* dst, const unsigned char* src, unsigned* srcBitPos,
                                        unsigned bitCount);

/// Copies `bitCount` bits from `src` at bit 0 to `dst` at *dstBitPos and advances *dstBitPos.
TALVEX_EXPORT int CopyBitsDstOffsetNToN(unsigned char* dst, unsigned* dstBitPos, const unsigned char* src,
                                        unsigned bitCount);
}
