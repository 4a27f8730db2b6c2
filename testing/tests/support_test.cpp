// The shared test support: captures read through libpcap into frame records, the deleter of
// factory objects, and when the comparisons with tshark are required.

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "testing/captures.h"
#include "testing/delete_with.h"
#include "testing/files.h"
#include "testing/frame_record.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CaptureReader;
using testing_support::TempDir;

// The bytes are what the capture keeps; wireLength is what the packet had on the wire and may be
// larger.
struct Packet {
  std::vector<uint8_t> bytes;
  uint32_t wireLength;
  uint32_t seconds, microseconds;
};

// Writes packets with libpcap's own writer as a capture of the given link type and snapshot length.
void WriteCapture(const fs::path& path, int linkType, const std::vector<Packet>& packets) {
  pcap_t* dead = pcap_open_dead(linkType, 65535);
  // A failed assertion leaves only this function, and the calling test goes on.
  ASSERT_NE(dead, nullptr);
  pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
  ASSERT_NE(dumper, nullptr) << pcap_geterr(dead);
  for (const Packet& p : packets) {
    pcap_pkthdr hdr{};
    hdr.ts.tv_sec = p.seconds;
    hdr.ts.tv_usec = p.microseconds;
    hdr.caplen = uint32_t(p.bytes.size());
    hdr.len = p.wireLength;
    pcap_dump(reinterpret_cast<u_char*>(dumper), &hdr, p.bytes.data());
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
}

// Writes four packets and checks each record field by field, then checks that ReadEthernetFrames
// gives the same records. The packets cover a short frame, a full one with the largest microsecond
// value, one cut from 1500 to 96 bytes, and an empty one.
TEST(CaptureReader, GivesEachFrameAsARecordNumberedFromZeroWithItsTimeAndWireLength) {
  TempDir dir;
  const std::vector<Packet> packets = {
      {std::vector<uint8_t>(60, 0xA1), 60, 1700000000, 5},
      {std::vector<uint8_t>(1514, 0xB2), 1514, 1700000001, 999999},
      {std::vector<uint8_t>(96, 0xC3), 1500, 1700000002, 0},  // cut by the snapshot length
      {{}, 0, 1700000003, 7},                                 // no bytes at all
  };
  WriteCapture(dir.path() / "mix.pcap", DLT_EN10MB, packets);

  CaptureReader capture(dir.path() / "mix.pcap");
  ASSERT_TRUE(capture.IsOpen()) << capture.Error();
  EXPECT_TRUE(capture.IsEthernet());
  for (size_t i = 0; i < packets.size(); ++i) {
    const _SFrame* frame = capture.Next();
    ASSERT_NE(frame, nullptr) << "frame " << i;
    const auto* record = reinterpret_cast<const uint8_t*>(frame);
    const Packet& p = packets[i];
    // The offsets are plain numbers so that a change in the header's layout fails here instead of
    // moving along with the struct. For the first packet the length field holds 66, while the
    // whole record takes 40 + 60 = 100 bytes.
    EXPECT_EQ(byteorder::ReadLE32(record + 0), p.bytes.size() + 6) << i;
    EXPECT_EQ(byteorder::ReadLE64(record + 6), i);
    EXPECT_EQ(byteorder::ReadLE32(record + 14), p.seconds) << i;
    EXPECT_EQ(byteorder::ReadLE32(record + 18), p.microseconds) << i;
    EXPECT_EQ(byteorder::ReadLE16(record + 22), 0) << "stack index, frame " << i;
    EXPECT_EQ(byteorder::ReadLE16(record + 24), 0) << "first protocol, frame " << i;
    EXPECT_EQ(byteorder::ReadLE16(record + 34), FRAME_KIND_PACKET) << i;
    EXPECT_EQ(byteorder::ReadLE32(record + 36), p.bytes.size()) << i;
    EXPECT_EQ(std::vector<uint8_t>(record + 40, record + 40 + p.bytes.size()), p.bytes) << i;
    // The wire length belongs to the frame returned last, so it must be read before the next call.
    EXPECT_EQ(capture.WireLength(), p.wireLength) << i;
  }
  EXPECT_EQ(capture.Next(), nullptr);
  EXPECT_EQ(capture.Next(), nullptr) << "the end stays the end";

  const std::vector<std::vector<uint8_t>> frames =
      testing_support::ReadEthernetFrames(dir.path() / "mix.pcap");
  ASSERT_EQ(frames.size(), packets.size());
  // Comparing whole records also covers the header bytes that the loop above doesn't look at.
  EXPECT_EQ(frames[1],
            testing_support::FrameRecord(
                packets[1].bytes,
                {.frameNo = 1, .seconds = packets[1].seconds, .microseconds = packets[1].microseconds}));
}

// Separates two cases: a readable capture of another link type still yields frames from the reader
// but none from ReadEthernetFrames, while a file that libpcap refuses yields nothing at all.
TEST(CaptureReader, RefusedFilesAndOtherLinkTypesGiveNoEthernetFrames) {
  TempDir dir;
  WriteCapture(dir.path() / "raw.pcap", DLT_RAW, {{std::vector<uint8_t>(20, 0x45), 20, 1, 0}});
  // Eight bytes that don't begin with a capture file's magic number, so the open fails. The other
  // name in the loop below, missing.pcap, is never created.
  ASSERT_TRUE(testing_support::WriteBytes(dir.path() / "junk.pcap", {1, 2, 3, 4, 5, 6, 7, 8}));

  CaptureReader raw(dir.path() / "raw.pcap");
  ASSERT_TRUE(raw.IsOpen());
  EXPECT_FALSE(raw.IsEthernet());
  EXPECT_NE(raw.Next(), nullptr) << "frames of other link types are still read";
  EXPECT_TRUE(testing_support::ReadEthernetFrames(dir.path() / "raw.pcap").empty());

  for (const char* name : {"junk.pcap", "missing.pcap"}) {
    CaptureReader refused(dir.path() / name);
    EXPECT_FALSE(refused.IsOpen()) << name;
    EXPECT_FALSE(refused.Error().empty()) << name;
    EXPECT_EQ(refused.LinkType(), -1) << name;
    EXPECT_EQ(refused.Next(), nullptr) << name;
    EXPECT_TRUE(testing_support::ReadEthernetFrames(dir.path() / name).empty()) << name;
  }
}

// A factory object of each kind: ended by Release(), by a member function or by a free function.
struct Counted {
  // Points at a counter outside the object, so the count can be read after the owners are gone.
  // Each way of ending adds a different amount.
  int* ended;
  void Release() { ++*ended; }
  void Delete() { *ended += 10; }
};
void FreeCounted(Counted* c) { *c->ended += 100; }

// Release is what Owned calls by default; a member function or a free function can be named as its
// second argument.
TEST(DeleteWith, EndsTheObjectTheWayItsFactorySays) {
  int ended = 0;
  // The objects live on the stack, which works because their enders only count and free nothing.
  Counted a{&ended}, b{&ended}, c{&ended};
  {
    testing_support::Owned<Counted> released(&a);
    testing_support::Owned<Counted, &Counted::Delete> deleted(&b);
    testing_support::Owned<Counted, &FreeCounted> freed(&c);
    // An owner without an object must end nothing when it goes out of scope.
    testing_support::Owned<Counted> none;
  }
  // The sum 1 + 10 + 100 shows that each ender ran exactly once; a second Release would make it
  // 112.
  EXPECT_EQ(ended, 111);
}

// Walks through the unset variable and four values, then puts the old state back.
TEST(OracleRequired, FollowsTheVariableThatCiSets) {
  const char* before = std::getenv("TALVEX_REQUIRE_ORACLE");
  // The text is copied because the pointer from getenv may go stale once the variable is changed.
  // The optional keeps unset apart from set but empty.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  struct Case {
    const char* value;  // nullptr: unset
    bool required;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("TALVEX_REQUIRE_ORACLE", c.value, 1);
    else
      unsetenv("TALVEX_REQUIRE_ORACLE");
    EXPECT_EQ(testing_support::OracleRequired(), c.required) << (c.value ? c.value : "unset");
  }
  // Later tests in the same process read this variable too, so they must find it as it was.
  if (saved)
    setenv("TALVEX_REQUIRE_ORACLE", saved->c_str(), 1);
  else
    unsetenv("TALVEX_REQUIRE_ORACLE");
}

}  // namespace
