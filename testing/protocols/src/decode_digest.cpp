/*
 * Renders a decode result as plain text and hashes text, so that a long digest can be compared as
 * one number. DecodeDigest walks the protocols, their linked instances and the values of the IEs
 * marked present, and AppendValue writes a line for each value. Data inside the frame is shown as
 * an offset, so the text does not depend on where the frame lies in memory.
 */
#include "testing/protocols/decode_digest.h"

#include <algorithm>
#include <cstdio>

#include "dissector/decres.h"
#include "platform/presence_bits.h"

namespace testing_support {

namespace {

void Append(std::string& out, const char* format, auto... args) {
  // snprintf returns the untruncated length, so a 200-character result is cut to the 159
  // characters that line can hold.
  char line[160];
  const int n = std::snprintf(line, sizeof line, format, args...);
  if (n > 0) out.append(line, std::min<size_t>(size_t(n), sizeof line - 1));
}

void AppendValue(std::string& out, const _SIE_Value& v, std::span<const uint8_t> frame) {
  Append(out, "  [%u,%u] f%u i%u k%u t%d v%u", v.begin_bit, v.end_bit, v.flags, v.instance, v.key, v.kind,
         v.value);
  if (v.data == nullptr) {
    out += '\n';
    return;
  }
  const uint8_t* begin = frame.data();
  // The end position counts as inside, so an empty value at the very end of the frame still gets
  // an offset.
  if (begin != nullptr && v.data >= begin && v.data <= begin + frame.size()) {
    Append(out, " @%td\n", v.data - begin);
    return;
  }
  // A constant's text: its bytes, as many as the value counts (kept short).
  out += " =";
  for (uint32_t i = 0; i < v.value && i < 256; ++i) Append(out, "%02x", v.data[i]);
  out += '\n';
}

}  // namespace

std::string DecodeDigest(const CDecRes* res, std::span<const uint8_t> frame) {
  if (res == nullptr) return "none";
  std::string out;
  Append(out, "bits %d\n", res->GetResultBits());
  const _SDecResRoot* root = res->GetRoot();
  for (uint32_t p = 0; root != nullptr && p < root->protocolCount; ++p) {
    _SProtocol_Value* inst = nullptr;
    if (res->GetProtocolValue(p, inst) != 0) continue;
    for (; inst != nullptr; inst = inst->next) {
      Append(out, "p%u [%u,%u] f%u i%u\n", p, inst->begin_bit, inst->end_bit, inst->flags, inst->instance);
      for (uint32_t ie = 0; ie < inst->ie_count; ++ie) {
        if (!presence::Test(inst->ie_bits, ie)) continue;
        Append(out, " ie%u\n", ie);
        for (const _SIE_Value* v = inst->slots[ie].first; v != nullptr; v = v->next)
          AppendValue(out, *v, frame);
      }
    }
  }
  return out;
}

// The caller passes the running hash, so hashing "a" and then "b" from that result equals hashing
// "ab" at once.
uint64_t DigestHash(std::string_view text, uint64_t hash) {
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

}  // namespace testing_support
