// Arbitrary fragment sequences into the datagram table. The input is a list of 6-byte steps, each
// a fragment of one of four datagrams: a slice of the original (its more-fragments flag right), or
// a hostile one (any offset, length and flag, bytes partly foreign). Every completed datagram must
// be well formed, and equal its original while no hostile fragment of it came since its last
// completion; the table must stay within its budget with one key per open set.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "datagram_table.h"
#include "ip_fragments.h"
#include "ipv4_header.h"

namespace {

constexpr int kDatagrams = 4;

struct Originals {
  ip_fragments::Datagram datagram[kDatagrams];
  std::vector<uint8_t> whole[kDatagrams];
  std::vector<uint8_t> hostile[kDatagrams];  // the original, then foreign bytes up to 192 KiB
  Originals() {
    const uint32_t sizes[kDatagrams] = {3000, 65515, 100, 1480};
    for (int k = 0; k < kDatagrams; ++k) {
      datagram[k].identifier = uint16_t(k);
      datagram[k].payload = ip_fragments::Pattern(sizes[k], uint32_t(k));
      whole[k] = ip_fragments::Whole(datagram[k]);
      hostile[k] = datagram[k].payload;
      const std::vector<uint8_t> foreign = ip_fragments::Pattern(3 * 65536 - sizes[k], 99);
      hostile[k].insert(hostile[k].end(), foreign.begin(), foreign.end());
    }
  }
};

class Checker final : public DatagramSink {
 public:
  Checker(const Originals& o, const bool* tainted) : m_originals(o), m_tainted(tainted) {}
  int current = 0;
  void Deliver(const FragmentSet& set) override {
    std::vector<uint8_t> bytes(set.Length());
    set.WriteTo(bytes);
    if (bytes.size() < 20 || bytes.size() > kMaxDatagramBytes) std::abort();
    if ((size_t(bytes[2]) << 8 | bytes[3]) != bytes.size()) std::abort();
    if (ipv4::Checksum(std::span<const uint8_t>(bytes).first(20)) != 0xFFFF) std::abort();
    if ((bytes[6] & 0x20) != 0) std::abort();
    if (!m_tainted[current] && bytes != m_originals.whole[current]) std::abort();
  }

 private:
  const Originals& m_originals;
  const bool* m_tainted;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Originals originals;
  bool tainted[kDatagrams] = {};
  Checker checker(originals, tainted);
  DatagramTable table;
  int32_t now = 1000;
  for (size_t at = 0; at + 6 <= size; at += 6) {
    const uint8_t* step = data + at;
    const int k = step[0] & 3;
    const bool hostile = (step[0] & 0x80) != 0;
    const std::vector<uint8_t>& payload = originals.datagram[k].payload;
    uint32_t offset = ((uint32_t(step[1]) << 8 | step[2]) & 0x1FFF) * 8;
    uint32_t length = uint32_t(step[3]) << 8 | step[4];
    bool more = (step[0] & 0x40) != 0;
    const uint8_t* bytes = originals.hostile[k].data();
    if (!hostile) {
      offset = offset % uint32_t(payload.size()) / 8 * 8;
      length = std::min<uint32_t>(length, uint32_t(payload.size()) - offset);
      more = offset + length < payload.size();
    } else {
      tainted[k] = true;
      // Foreign bytes where the step asks for them.
      if (step[0] & 0x20) bytes += 65536;
    }
    now += step[5] & 0x3F;
    if (step[5] & 0x40) table.Expire({now, 0});
    const FragmentId id{originals.datagram[k].source, originals.datagram[k].destination,
                        originals.datagram[k].protocol, originals.datagram[k].identifier};
    const Fragment fragment{id, offset, more, std::span<const uint8_t>(originals.whole[k]).first(20),
                            std::span<const uint8_t>(bytes + offset, length)};
    checker.current = k;
    if (table.Add(fragment, {now, 0}, checker) == DatagramTable::Outcome::Complete) tainted[k] = false;
    if (table.HeldBytes() > DatagramTable::kMaxHeldBytes ||
        table.OpenDatagrams() > DatagramTable::kMaxOpenDatagrams ||
        table.TimeoutKeys() != table.OpenDatagrams())
      std::abort();
  }
  return 0;
}
