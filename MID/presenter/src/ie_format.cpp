#include "ie_format.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "text_out.h"

namespace presenter_detail {

namespace {

// Catalogue node types as the compiler assigns them to simple IEs.
enum : uint8_t {
  kUnsigned = 4,
  kSigned = 5,
  kText = 6,
  kOctets = 7,
  kBitOctets = 8,
  kDottedDecimal = 10,
  kDottedHex = 11,
  kHexOctets = 12,
  kDashedDecimal = 13,
  kDigits = 14,
  kCharacters = 16,
  kLabels = 17,
  kHidden = 18,
  kDomainName = 19,
};

constexpr std::string_view kEllipsis = "...";
constexpr std::string_view kNameError = "DNS name error...";
// A name whose text would grow beyond this many characters is in error.
constexpr size_t kMaxNameChars = 256;
// A name of at most 256 characters has at most 128 labels, so a reader that follows more
// pointers than that is going round a loop.
constexpr int kMaxPointers = 128;
// Hexadecimal octet forms show at most this many bytes; a longer value shows as "...".
constexpr uint32_t kMaxHexBytes = 16;

// The bytes a value covers by the whole-byte rule: from the byte of its first bit, as many whole
// bytes as its bit length holds, cut at the frame's end.
struct ByteRange {
  uint32_t first = 0;
  uint32_t count = 0;
};

ByteRange WholeBytes(const _SIE_Value& v, FrameBytes frame) {
  ByteRange r;
  if (v.end_bit < v.begin_bit || frame.bytes == nullptr) return r;
  r.first = v.begin_bit / 8;
  if (r.first >= frame.length) return r;
  const uint64_t bytes = (uint64_t(v.end_bit) - v.begin_bit + 1) / 8;
  r.count = uint32_t(bytes < frame.length - r.first ? bytes : frame.length - r.first);
  return r;
}

// Every byte the value touches, from the byte of its first bit to the byte of its last, cut at
// the frame's end.
ByteRange TouchedBytes(const _SIE_Value& v, FrameBytes frame) {
  ByteRange r;
  if (v.end_bit < v.begin_bit || frame.bytes == nullptr) return r;
  r.first = v.begin_bit / 8;
  if (r.first >= frame.length) return r;
  const uint32_t last = v.end_bit / 8;
  const uint32_t end = last < frame.length ? last + 1 : frame.length;
  r.count = end - r.first;
  return r;
}

// Appends pieces while they leave 10 characters of the buffer free; the first piece that would
// not ends the text with "...".
class PieceWriter {
 public:
  explicit PieceWriter(TextOut& text) : text_(text) {}

  // piece: the text with its leading separator; separatorLength: characters of that separator,
  // dropped when this is the very first piece. False once the text has ended.
  bool Add(std::string_view piece, size_t separatorLength = 0) {
    if (ended_) return false;
    if (first_) piece.remove_prefix(separatorLength < piece.size() ? separatorLength : piece.size());
    if (text_.Length() + piece.size() + 10 >= text_.Size()) {
      End();
      return false;
    }
    text_.Append(piece);
    first_ = false;
    return true;
  }
  void End() {
    if (!ended_) text_.Append(kEllipsis);
    ended_ = true;
  }
  bool Ended() const { return ended_; }

 private:
  TextOut& text_;
  bool first_ = true;
  bool ended_ = false;
};

// The comments of the sub-member that names n: the first single value or range that matches,
// else the last default. NULL when none names it; found tells whether one did.
const char* NamedValue(const _CtiNodeInfo& node, uint32_t n, bool& found) {
  found = false;
  const char* fallback = nullptr;
  bool haveDefault = false;
  for (uint16_t i = 0; i < node.subMemberCount; ++i) {
    const _CtiNodeInfo& m = node.subMembers[i];
    switch (m.valueType) {
      case CTI_VALUE_SINGLE:
        if (m.value == n) {
          found = true;
          return m.comments;
        }
        break;
      case CTI_VALUE_RANGE:
        if (m.value <= n && n <= m.valueTo) {
          found = true;
          return m.comments;
        }
        break;
      case CTI_VALUE_DEFAULT:
        fallback = m.comments;
        haveDefault = true;
        break;
      default:
        break;
    }
  }
  found = haveDefault;
  return fallback;
}

void ByteForm(uint8_t type, const _SIE_Value& v, FrameBytes frame, PointerBase base, TextOut& text) {
  const ByteRange whole = WholeBytes(v, frame);
  const uint8_t* bytes = frame.bytes == nullptr ? nullptr : frame.bytes + whole.first;
  PieceWriter pieces(text);
  char buf[32];
  switch (type) {
    case kText: {
      // A text read up to a delimiter spans the delimiter too, but its byte count is the text's
      // alone: the delimiter is not shown.
      const uint32_t count = v.kind == IE_KIND_BYTES && v.value < whole.count ? v.value : whole.count;
      text.Append(std::string_view(reinterpret_cast<const char*>(bytes), bytes ? count : 0));
      return;
    }
    case kOctets:
    case kBitOctets:
    case kHexOctets:
    case kDottedHex: {
      const char separator = type == kDottedHex ? '.' : '-';
      for (uint32_t i = 0; i < whole.count; ++i) {
        if (whole.count - i > kMaxHexBytes) {
          pieces.End();
          return;
        }
        buf[0] = separator;
        buf[1] = kUpperHex[bytes[i] >> 4];
        buf[2] = kUpperHex[bytes[i] & 15];
        if (!pieces.Add(std::string_view(buf, 3), 1)) return;
      }
      return;
    }
    case kDottedDecimal:
    case kDashedDecimal: {
      const char separator = type == kDottedDecimal ? '.' : '-';
      for (uint32_t i = 0; i < whole.count; ++i) {
        std::string_view digits = Decimal(bytes[i], buf + 1);
        char* start = const_cast<char*>(digits.data()) - 1;
        *start = separator;
        if (!pieces.Add(std::string_view(start, digits.size() + 1), 1)) return;
      }
      return;
    }
    case kDigits: {
      // Two digits per byte, low nibble first; a value that starts or ends inside a byte shows
      // only the low nibble of that byte, and so does a last byte whose high nibble is the
      // filler 15.
      const ByteRange touched = TouchedBytes(v, frame);
      const uint8_t* d = frame.bytes == nullptr ? nullptr : frame.bytes + touched.first;
      const bool alignedStart = v.begin_bit % 8 == 0;
      const bool alignedEnd = (uint64_t(v.end_bit) + 1) % 8 == 0;
      for (uint32_t i = 0; i < touched.count; ++i) {
        const uint8_t b = d[i];
        bool lowOnly;
        if (i == 0)
          lowOnly = !alignedStart;
        else if (i + 1 == touched.count)
          lowOnly = !alignedEnd || b > 239;
        else
          lowOnly = false;
        // Nibbles above 9 are shown by "%d" too, as two digits.
        char piece[8];
        size_t len = 0;
        for (char c : Decimal(b & 15, buf)) piece[len++] = c;
        if (!lowOnly)
          for (char c : Decimal(b >> 4, buf)) piece[len++] = c;
        if (!pieces.Add(std::string_view(piece, len))) return;
      }
      return;
    }
    case kCharacters: {
      for (uint32_t i = 0; i < whole.count; ++i) {
        const char c = char(bytes[i]);
        if (!pieces.Add(std::string_view(&c, 1))) return;
      }
      return;
    }
    case kLabels: {
      // Each label: a length byte and that many characters, "." between labels; a label that
      // claims more bytes than the value holds ends at the value's end.
      char label[1 + 255];
      uint32_t at = 0;
      while (at < whole.count) {
        const uint32_t want = bytes[at];
        const uint32_t have = whole.count - at - 1;
        const uint32_t n = want < have ? want : have;
        label[0] = '.';
        for (uint32_t i = 0; i < n; ++i) label[1 + i] = char(bytes[at + 1 + i]);
        if (!pieces.Add(std::string_view(label, n + 1), 1)) return;
        at += 1 + n;
      }
      return;
    }
    case kDomainName: {
      char name[kMaxNameChars + 32];
      const uint32_t end = whole.first + whole.count;
      uint32_t at = whole.first;
      while (at < end) {
        bool failed = false;
        const uint32_t next = ReadDomainName(frame, at, base, name, int(sizeof name), &failed);
        // After a name in error, where the next one would begin is not known.
        if (!pieces.Add(std::string_view(name)) || failed || next <= at) return;
        at = next;
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

uint32_t ReadDomainName(FrameBytes frame, uint32_t at, PointerBase base, char* out, int size, bool* failed) {
  TextOut text(out, size);
  if (failed != nullptr) *failed = false;
  size_t chars = 0;
  int pointers = 0;
  uint32_t pos = at;
  uint32_t ownEnd = 0;  // set once the first pointer has been met
  bool jumped = false;
  auto fail = [&](uint32_t stoppedAt) {
    text.Append(kNameError);
    if (failed != nullptr) *failed = true;
    return jumped ? ownEnd : stoppedAt;
  };
  if (frame.bytes == nullptr) return fail(at);
  for (;;) {
    if (pos >= frame.length) return fail(frame.length);
    const uint8_t b = frame.bytes[pos];
    if (b == 0) {
      text.DropLast('.');
      return jumped ? ownEnd : pos + 1;
    }
    if (b < 64) {
      if (uint64_t(pos) + 1 + b > frame.length) return fail(frame.length);
      if (chars + b + 1 > kMaxNameChars) return fail(pos);
      text.Append(std::string_view(reinterpret_cast<const char*>(frame.bytes + pos + 1), b));
      text.Append('.');
      chars += b + 1;
      pos += 1 + b;
      continue;
    }
    if (uint64_t(pos) + 2 > frame.length) return fail(frame.length);
    if (!jumped) {
      ownEnd = pos + 2;
      jumped = true;
    }
    if (!base.known || ++pointers > kMaxPointers) return fail(pos);
    const uint32_t target = base.offset + ((uint32_t(b & 0x3F) << 8) | frame.bytes[pos + 1]);
    if (target >= frame.length) return fail(pos);
    pos = target;
  }
}

namespace {

void IeValueText(const _CtiNodeInfo& node, const _SIE_Value& value, FrameBytes frame, PointerBase base,
                 TextOut& text) {
  const uint8_t type = node.nodeType;
  if (type == CTI_NODE_CONSTANT || type == CTI_NODE_VARIABLE || type == CTI_NODE_COMPOUND) return;
  const uint32_t n = value.value;
  if (type == kUnsigned || type == kSigned || type == kOctets || type == kBitOctets) {
    if (node.subMemberCount != 0 && node.subMembers != nullptr) {
      bool found = false;
      const char* name = NamedValue(node, n, found);
      if (found) {
        text.AppendCString(name);
        return;
      }
    }
    char buf[24];
    if (type == kUnsigned) {
      text.Append(Decimal(n, buf));
      return;
    }
    if (type == kSigned) {
      text.Append(SignedDecimal(int32_t(n), buf));
      return;
    }
  }
  switch (type) {
    case kText:
    case kOctets:
    case kBitOctets:
    case kDottedDecimal:
    case kDottedHex:
    case kHexOctets:
    case kDashedDecimal:
    case kDigits:
    case kCharacters:
    case kLabels:
    case kHidden:
    case kDomainName:
      ByteForm(type, value, frame, base, text);
      return;
    default:
      return;
  }
}

// The eight binary digits of b, most significant first, at once: every byte of the word takes
// one bit of b (byte 0 the top one), turns it into 0 or 1 and then into its digit.
void BinaryDigits(uint8_t b, char* out) {
  const uint64_t bits = (b * 0x0101010101010101ull) & 0x0102040810204080ull;
  const uint64_t ones = ((bits + 0x7F7F7F7F7F7F7F7Full) >> 7) & 0x0101010101010101ull;
  uint64_t digits = ones + 0x3030303030303030ull;
  if constexpr (std::endian::native == std::endian::big) digits = __builtin_bswap64(digits);
  std::memcpy(out, &digits, sizeof digits);
}

void BinValueText(const _SIE_Value& value, FrameBytes frame, TextOut& text) {
  if (frame.bytes == nullptr || value.end_bit < value.begin_bit) return;
  const uint32_t first = value.begin_bit / 8;
  const uint32_t last = value.end_bit / 8;
  if (last >= frame.length) return;
  const uint32_t s = value.begin_bit % 8;
  const uint32_t e = value.end_bit % 8;
  char bits[21];
  auto byteAt = [&](uint32_t at, char* dst) { BinaryDigits(frame.bytes[at], dst); };
  size_t length;
  uint32_t lastStart;  // position of the last byte's first digit
  byteAt(first, bits);
  if (last == first) {
    length = 8;
    lastStart = 0;
  } else if (last == first + 1) {
    bits[8] = ' ';
    byteAt(last, bits + 9);
    length = 17;
    lastStart = 9;
  } else {
    // The first and the real last byte of the value, whatever its alignment.
    bits[8] = ' ';
    bits[9] = '*';
    bits[10] = '*';
    bits[11] = ' ';
    byteAt(last, bits + 12);
    length = 20;
    lastStart = 12;
  }
  for (uint32_t i = 0; i < s; ++i) bits[i] = '-';
  for (size_t i = lastStart + e + 1; i < length; ++i) bits[i] = '-';
  text.Append(std::string_view(bits, length));
}

}  // namespace

size_t FormatIeValue(const _CtiNodeInfo& node, const _SIE_Value& value, char* out, int size, FrameBytes frame,
                     PointerBase base) {
  TextOut text(out, size);
  IeValueText(node, value, frame, base, text);
  return text.Length();
}

size_t FormatBinValue(const _SIE_Value& value, FrameBytes frame, char* out, int size) {
  TextOut text(out, size);
  BinValueText(value, frame, text);
  return text.Length();
}

}  // namespace presenter_detail
