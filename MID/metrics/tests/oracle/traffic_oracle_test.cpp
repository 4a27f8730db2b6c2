// The shipped Traffic definitions over captures, against tshark: per-second packets and bytes
// (io,stat), per-source totals (endpoints) and per-pair frames and bytes (conv and the frames'
// own fields).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../kpi_fixture.h"
#include "metrics/kpiitem.h"
#include "testing/captures.h"
#include "testing/files.h"
#include "testing/frame_record.h"
#include "testing/gtest/oracle_inputs.h"
#include "testing/tshark.h"

namespace fs = std::filesystem;

namespace {

using namespace metrics_test;

// What the Traffic items wrote over one capture.
struct Traffic {
  // Stays false until RunTraffic reaches its end, so a caller checks it before reading the vectors
  // and maps; on an early return those are empty and error says why.
  bool ok = false;
  std::string error;
  std::vector<int64_t> packets, bytes;                           // per second
  std::map<std::string, std::pair<int64_t, int64_t>> perSource;  // packets, bytes
  std::map<std::string, std::pair<int64_t, int64_t>> perPair;    // "src dst" -> packets, bytes
};

// Loads the definitions, hangs the KPI node into the chain, runs the whole capture through it and
// only then reads the written rows back into plain containers that can be compared with tshark's.
Traffic RunTraffic(const fs::path& capture) {
  Traffic t;
  KpiRun run;
  const std::string shipped =
      testing_support::ReadAll(fs::path(TALVEX_TREE) / "conf" / "KPI" / "Traffic.xml");
  if (shipped.empty() || run.Load({{"Traffic", shipped}}) != 0) {
    t.error = "the shipped Traffic.xml does not load";
    return t;
  }
  run.chain.Append(&run.node);
  const auto result = run.chain.Run(capture);
  if (!result.ok) {
    t.error = result.error;
    return t;
  }
  t.packets = run.Values("packets");
  t.bytes = run.Values("bytes");
  // Rows of one source are added up over all its intervals, packets into first and bytes into
  // second. A source not met before starts at {0, 0}, so rows of 3 and 2 packets give 5.
  for (auto& row : run.Rows("src_packets")) t.perSource[row.texts["src"]].first += row.value;
  for (auto& row : run.Rows("src_bytes")) t.perSource[row.texts["src"]].second += row.value;
  // The key keeps the direction: "a b" and "b a" are separate entries here, and CompareTotals
  // joins them where tshark reports a conversation as one.
  for (auto& row : run.Rows("pair_packets"))
    t.perPair[row.texts["src"] + " " + row.texts["dst"]].first += row.value;
  for (auto& row : run.Rows("pair_bytes"))
    t.perPair[row.texts["src"] + " " + row.texts["dst"]].second += row.value;
  t.ok = true;
  return t;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// io,stat rows: the COUNT and SUM of each interval.
std::vector<std::pair<int64_t, int64_t>> IoStat(const fs::path& file) {
  auto run = testing_support::RunTshark(
      {"-r", file.string(), "-q", "-z", "io,stat,1,COUNT(frame)frame,SUM(frame.cap_len)frame.cap_len"});
  std::vector<std::pair<int64_t, int64_t>> rows;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    // Only the interval rows contain "<>"; borders and headings are passed over.
    if (line.find("<>") == std::string::npos) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    // A row begins with a bar, so the first cell is empty: "| 0 <> 1 | 1 | 42 |" splits into an
    // empty cell, the interval, 1 and 42. That puts COUNT at index 2 and SUM at index 3; stoll
    // skips the padding in front of them.
    for (std::string cell; std::getline(ss, cell, '|');) cells.push_back(cell);
    if (cells.size() < 4) continue;
    rows.push_back({std::stoll(cells[2]), std::stoll(cells[3])});
  }
  return rows;
}

// endpoints,ip: address -> Tx Packets, Tx Bytes.
std::map<std::string, std::pair<int64_t, int64_t>> Endpoints(const fs::path& file) {
  // Reassembly is switched off here, in Conversations and in Fields alike, so the three results
  // describe the same unassembled fragments and can be set against each other.
  auto run = testing_support::RunTshark(
      {"-r", file.string(), "-q", "-o", "ip.defragment:FALSE", "-z", "endpoints,ip"});
  std::map<std::string, std::pair<int64_t, int64_t>> out;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    const auto w = Words(line);
    // An address row has seven words: address, packets, bytes, Tx packets, Tx bytes, Rx packets,
    // Rx bytes. The leading digit keeps headings out, and the size test must come first because an
    // empty line has no w[0].
    if (w.size() == 7 && std::isdigit(static_cast<unsigned char>(w[0][0])))
      out[w[0]] = {std::stoll(w[3]), std::stoll(w[4])};
  }
  return out;
}

// conv,ip: "a b" (a the first address) -> frames both ways together.
std::map<std::string, int64_t> Conversations(const fs::path& file) {
  auto run =
      testing_support::RunTshark({"-r", file.string(), "-q", "-o", "ip.defragment:FALSE", "-z", "conv,ip"});
  std::map<std::string, int64_t> out;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    const auto w = Words(line);
    if (w.size() >= 8 && w[1] == "<->") {
      // a <-> b, frames, bytes (a number and a unit), twice, then the totals.
      size_t i = 3;
      // The index goes from 3 (frames one way) to 4, over the number and unit to 6 (frames the
      // other way), to 7 and over the next two words to 9, the total frames.
      auto skipBytes = [&] { i += 2; };
      i += 1, skipBytes();
      i += 1, skipBytes();
      // The row test above accepts eight words, but the total is the tenth, so a shorter row has
      // to be left out here.
      if (i < w.size()) out[w[0] + " " + w[2]] = std::stoll(w[i]);
    }
  }
  return out;
}

// Per frame: ip.src, ip.dst, frame.cap_len and frame.len, the first IPv4 header's addresses.
struct FrameFields {
  std::map<std::string, int64_t> capLenBySource, cutBySource;  // cut: len - cap_len
  std::map<std::string, int64_t> capLenByPair;                 // "src dst"
};
FrameFields Fields(const fs::path& file) {
  FrameFields f;
  const auto table = testing_support::TsharkFields(file, {"ip.src", "ip.dst", "frame.cap_len", "frame.len"},
                                                   {"ip.defragment:FALSE"});
  for (const auto& row : table.rows) {
    // A frame without an IPv4 header has no ip.src and belongs to no source or pair.
    if (row[0].empty()) continue;
    const std::string src = row[0].substr(0, row[0].find(',')), dst = row[1].substr(0, row[1].find(','));
    const int64_t cap = std::stoll(row[2]), len = std::stoll(row[3]);
    f.capLenBySource[src] += cap;
    // A frame of 1500 bytes captured to 96 adds 1404; an uncut frame adds 0.
    f.cutBySource[src] += len - cap;
    f.capLenByPair[src + " " + dst] += cap;
  }
  return f;
}

// Where tshark counts otherwise than a decode of the first IPv4 header of each frame.
struct KnownDifference {
  // Matched against the file name alone, without its directory.
  const char* capture;
  const char* what;  // "endpoint <address>" or "conv <a> <b>"
  const char* reason;
};
const KnownDifference kKnown[] = {
#include "traffic_known_differences.inc"
};

// A capture with a frame at every whole second and more in between, of several sources.
fs::path GeneratedCapture(const fs::path& dir) {
  const fs::path file = dir / "seconds.pcap";
  testing_support::CaptureWriter capture(file);
  for (int s = 0; s < 12; ++s) {
    // Second s gets s % 4 + 1 frames, so the counts run 1, 2, 3, 4 three times over, 30 frames in
    // all. Neighbouring seconds differ, which makes a row shifted by one interval show up.
    for (int j = 0; j <= s % 4; ++j) {
      const std::vector<uint8_t> bytes =
          UdpFrame(uint8_t(1 + (s + j) % 3), uint8_t(7 + j % 2), size_t(10 * s + j));
      // The largest offset is 3 * 200000 = 600000 microseconds, so every frame stays inside its
      // own second. The first frame lies on a whole second, which lines tshark's intervals,
      // counted from the first frame, up with whole seconds.
      capture.Write(1700000000 + s, j * 200000, bytes);
    }
  }
  capture.Close();
  return file;
}

// Reports every mismatch without stopping at the first, and adds to differencesSeen the table
// entries that excused one.
void CompareTotals(const fs::path& file, const Traffic& ours, std::set<std::string>& differencesSeen) {
  const std::string name = file.filename().string();
  // Has a side effect: a hit is recorded as a difference seen. Call it only once a mismatch is
  // established, as the order of the conditions below does; otherwise an outdated table entry
  // would still look used.
  auto known = [&](const std::string& what) {
    for (const KnownDifference& k : kKnown)
      if (name == k.capture && what == k.what) {
        differencesSeen.insert(name + "|" + what);
        return true;
      }
    return false;
  };
  const auto endpoints = Endpoints(file);
  const FrameFields fields = Fields(file);
  // The union of both sides, so that an address only one of them knows is compared with zeros
  // instead of being missed.
  std::set<std::string> sources;
  for (auto& [a, v] : endpoints) sources.insert(a);
  for (auto& [a, v] : ours.perSource) sources.insert(a);
  for (const std::string& a : sources) {
    const auto theirs = endpoints.count(a) ? endpoints.at(a) : std::pair<int64_t, int64_t>{0, 0};
    // tshark counts a frame's bytes on the wire; a frame cut by the capture has only its captured ones.
    const int64_t cut = fields.cutBySource.count(a) ? fields.cutBySource.at(a) : 0;
    const auto mine = ours.perSource.count(a) ? ours.perSource.at(a) : std::pair<int64_t, int64_t>{0, 0};
    // If tshark has 2 packets and 3000 bytes and 1404 bytes were cut, ours must be 2 and 1596.
    if (mine == std::pair<int64_t, int64_t>{theirs.first, theirs.second - cut}) continue;
    if (known("endpoint " + a)) continue;
    ADD_FAILURE() << name << " endpoint " << a << ": ours " << mine.first << " packets " << mine.second
                  << " bytes, tshark " << theirs.first << " and " << theirs.second - cut;
  }
  const auto conv = Conversations(file);
  std::set<std::string> pairs;
  for (auto& [p, v] : conv) pairs.insert(p);
  std::map<std::string, int64_t> ourFrames;
  for (auto& [p, v] : ours.perPair) {
    const std::string a = p.substr(0, p.find(' ')), b = p.substr(p.find(' ') + 1);
    // tshark lists a conversation once, in an order of its own. If it has "b a", our "a b" is
    // counted under that key, so both directions add up in one entry; a pair it lacks keeps our
    // order.
    const std::string key = conv.count(b + " " + a) ? b + " " + a : a + " " + b;
    ourFrames[key] += v.first;
    pairs.insert(key);
    // Bytes per direction against the frames' own captured lengths.
    const int64_t bytes = fields.capLenByPair.count(p) ? fields.capLenByPair.at(p) : 0;
    // Bytes are checked for each direction, yet excused under the joined key, so one "conv" entry
    // covers both directions and the frame count below.
    if (v.second != bytes && !known("conv " + key))
      ADD_FAILURE() << name << " pair " << p << ": ours " << v.second << " bytes, the frames " << bytes;
  }
  for (const std::string& p : pairs) {
    const int64_t theirs = conv.count(p) ? conv.at(p) : 0;
    const int64_t mine = ourFrames.count(p) ? ourFrames.at(p) : 0;
    if (mine != theirs && !known("conv " + p))
      ADD_FAILURE() << name << " conv " << p << ": ours " << mine << " frames, tshark " << theirs;
  }
}

TEST(TrafficOracle, PerSecondRowsAndTotalsOfAGeneratedCapture) {
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs(false));
  testing_support::TempDir dir;
  const fs::path file = GeneratedCapture(dir.path());
  const Traffic ours = RunTraffic(file);
  ASSERT_TRUE(ours.ok) << ours.error;
  const auto io = IoStat(file);
  // Each of the 12 seconds holds at least one frame, so no interval is empty and the rows can be
  // compared position by position.
  ASSERT_EQ(io.size(), 12u);
  std::vector<int64_t> packets, bytes;
  for (auto& [count, sum] : io) {
    packets.push_back(count);
    bytes.push_back(sum);
  }
  EXPECT_EQ(ours.packets, packets);
  EXPECT_EQ(ours.bytes, bytes);
  std::set<std::string> seen;
  CompareTotals(file, ours, seen);
  // The source number is 1 + (s + j) % 3, which takes just the values 1, 2 and 3.
  EXPECT_EQ(ours.perSource.size(), 3u);
}

TEST(TrafficOracle, TotalsOfTheSharedCaptures) {
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs(true));
  std::set<std::string> seen;
  size_t compared = 0;
  for (const fs::path& file : testing_support::CaptureFiles(testing_support::CapturesDir())) {
    if (Endpoints(file).empty()) continue;  // no IPv4 in it
    const Traffic ours = RunTraffic(file);
    // A capture that cannot be run is printed and left out, not failed; the minimum count after
    // the loop keeps such skips from emptying the test.
    if (!ours.ok) {
      std::printf("%s: not run (%s)\n", file.filename().c_str(), ours.error.c_str());
      continue;
    }
    CompareTotals(file, ours, seen);
    ++compared;
  }
  EXPECT_GT(compared, 10u);
  // Every table entry must have excused a mismatch in this run. An entry also fails here when its
  // capture is absent or was skipped above.
  for (const KnownDifference& k : kKnown)
    EXPECT_TRUE(seen.count(std::string(k.capture) + "|" + k.what))
        << k.capture << " " << k.what << " no longer differs (" << k.reason << "): take it out of the table";
}

}  // namespace
