// Every shared capture through the import chain against tshark: an Ethernet capture's frames come
// in with tshark's times (cut to microseconds), captured lengths and bytes, numbered from 0, and
// the same frames exported to pcap read back alike; any other capture is refused, naming its link
// type.

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cctype>
#include <cstdio>
#include <sstream>

#include "exportkit/pcapexporter.h"
#include "import_fixture.h"
#include "testing/captures.h"
#include "testing/frame_record.h"
#include "testing/gtest/oracle_inputs.h"
#include "testing/temp_dir.h"
#include "testing/tshark.h"

namespace {

namespace fs = std::filesystem;

struct TsharkFrame {
  std::string time;  // seconds and six decimals
  std::string capturedLength;
  std::vector<uint8_t> bytes;
};

// The bytes of each frame in tshark's "-x" dump: blocks apart by blank lines; a frame with more
// than one data source has a "Frame (n bytes):" section, whose dump is the frame's own.
std::vector<std::vector<uint8_t>> HexDumps(const std::string& text) {
  std::vector<std::vector<uint8_t>> frames;
  std::istringstream lines(text);
  std::string line;
  bool inBlock = false;
  bool taking = true;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      inBlock = false;
      continue;
    }
    if (!inBlock) {
      frames.emplace_back();
      inBlock = true;
      taking = true;
    }
    if (line.ends_with("bytes):")) {
      taking = line.starts_with("Frame (");
      continue;
    }
    if (!taking) continue;
    const size_t hex = line.find("  ");
    if (hex == std::string::npos) continue;
    for (size_t at = hex + 2, n = 0; n < 16 && at + 1 < line.size(); ++n, at += 3) {
      if (!std::isxdigit(uint8_t(line[at])) || !std::isxdigit(uint8_t(line[at + 1]))) break;
      frames.back().push_back(uint8_t(std::stoul(line.substr(at, 2), nullptr, 16)));
    }
  }
  return frames;
}

// tshark's frames of file, or a failure.
testing::AssertionResult Tshark(const fs::path& file, std::vector<TsharkFrame>& out) {
  const auto table = testing_support::TsharkFields(file, {"frame.time_epoch", "frame.cap_len"});
  if (!table.ok) return testing::AssertionFailure() << table.error;
  const auto dump = testing_support::RunTshark({"-r", file.string(), "-x"});
  if (!dump.ok) return testing::AssertionFailure() << dump.error;
  const auto bytes = HexDumps(dump.output);
  if (bytes.size() != table.rows.size())
    return testing::AssertionFailure() << bytes.size() << " dumps for " << table.rows.size() << " frames";
  out.clear();
  for (size_t i = 0; i < bytes.size(); ++i) {
    const std::string& epoch = table.rows[i][0];
    const size_t point = epoch.find('.');
    const std::string time =
        point == std::string::npos ? epoch + ".000000" : (epoch + "000000").substr(0, point + 7);
    out.push_back({time, table.rows[i][1], bytes[i]});
  }
  return testing::AssertionSuccess();
}

std::string Time(const _SFrame& frame) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%06u", frame.seconds, frame.microseconds);
  return text;
}

std::vector<fs::path> Captures() {
  auto files = testing_support::CaptureFiles(testing_support::CapturesDir());
  if (files.empty()) files.push_back("none");
  return files;
}

class ImportOracle : public testing::TestWithParam<fs::path> {};

TEST_P(ImportOracle, FramesEqualTsharksOrTheCaptureIsRefused) {
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs());
  const fs::path& file = GetParam();
  testing_support::CaptureReader reader(file);
  exportkit_test::ImportChain chain;
  testing::internal::CaptureStderr();
  const int opened = chain.Open(file);
  if (!reader.IsEthernet()) {
    testing::internal::GetCapturedStderr();
    EXPECT_NE(opened, 0);
    if (reader.IsOpen()) {
      const std::string name = pcap_datalink_val_to_name(reader.LinkType());
      EXPECT_NE(chain.Failure().find("link type " + name), std::string::npos) << chain.Failure();
    }
    return;
  }
  ASSERT_EQ(opened, 0) << chain.Failure();
  const int result = chain.Run();
  const std::string logged = testing::internal::GetCapturedStderr();

  std::vector<TsharkFrame> theirs;
  ASSERT_TRUE(Tshark(file, theirs));
  // A capture cut inside a record ends with a read error; tshark shows the frames before it too.
  if (result != 0) {
    EXPECT_NE(logged.find(file.string()), std::string::npos);
  }
  ASSERT_EQ(chain.trace.frames.size(), theirs.size()) << chain.Failure();
  for (size_t n = 0; n < theirs.size(); ++n) {
    const _SFrame& frame = chain.trace.Frame(n);
    EXPECT_EQ(+frame.frameNo, n);
    EXPECT_EQ(Time(frame), theirs[n].time) << "frame " << n;
    EXPECT_EQ(std::to_string(frame.dataLength), theirs[n].capturedLength) << "frame " << n;
    EXPECT_EQ(std::vector<uint8_t>(frame.Data(), frame.Data() + frame.dataLength), theirs[n].bytes)
        << "frame " << n;
  }

  testing_support::TempDir dir;
  const fs::path exported = dir.path() / "exported.pcap";
  CPCAPExporter exporter;
  ASSERT_EQ(exporter.InitExportedPcapFileName(exported.string()), 0);
  for (auto& record : chain.trace.frames)
    EXPECT_EQ(exporter.WriteSFrame(reinterpret_cast<_SFrame*>(record.data())), 0);
  ASSERT_EQ(exporter.ClosePcapFile(), 0);
  std::vector<TsharkFrame> back;
  ASSERT_TRUE(Tshark(exported, back));
  ASSERT_EQ(back.size(), theirs.size());
  for (size_t n = 0; n < theirs.size(); ++n) {
    EXPECT_EQ(back[n].time, theirs[n].time) << "frame " << n;
    EXPECT_EQ(back[n].capturedLength, theirs[n].capturedLength) << "frame " << n;
    EXPECT_EQ(back[n].bytes, theirs[n].bytes) << "frame " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(SharedCaptures, ImportOracle, testing::ValuesIn(Captures()),
                         [](const testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.filename().string();
                           for (char& c : name)
                             if (!std::isalnum(uint8_t(c))) c = '_';
                           return name;
                         });

}  // namespace
