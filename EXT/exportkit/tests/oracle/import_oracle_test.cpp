// Every shared capture through the import chain against tshark: an Ethernet capture's frames come
// in with tshark's times (cut to microseconds), captured lengths and bytes, numbered from 0, and
// the same frames exported to pcap read back alike; any other capture is refused, naming its link
// type.

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include "exportkit/pcapexporter.h"
#include "import_fixture.h"
#include "testing/captures.h"
#include "testing/frame_record.h"
#include "testing/gtest/oracle_inputs.h"
#include "testing/temp_dir.h"
#include "testing/tshark.h"

namespace {

namespace fs = std::filesystem;

// The parameter list is built when the tests are registered. With no captures the placeholder
// still yields one instance, so the suite is not left empty and the test body gets to check for
// missing inputs.
std::vector<fs::path> Captures() {
  auto files = testing_support::CaptureFiles(testing_support::CapturesDir());
  if (files.empty()) files.push_back("none");
  return files;
}

class ImportOracle : public testing::TestWithParam<fs::path> {};

TEST_P(ImportOracle, FramesEqualTsharksOrTheCaptureIsRefused) {
  // Must come before the parameter is used, since that may be the placeholder and not a file.
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs());
  const fs::path& file = GetParam();
  testing_support::CaptureReader reader(file);
  exportkit_test::ImportChain chain;
  // Covers both Open and Run, so the refusal branch has to end the capture itself before it
  // returns.
  testing::internal::CaptureStderr();
  const int opened = chain.Open(file);
  if (!reader.IsEthernet()) {
    testing::internal::GetCapturedStderr();
    EXPECT_NE(opened, 0);
    // A file the reader could not open also counts as not Ethernet; it has no link type to name,
    // so only the refusal is checked.
    if (reader.IsOpen()) {
      const std::string name = pcap_datalink_val_to_name(reader.LinkType());
      EXPECT_NE(chain.Failure().find("link type " + name), std::string::npos) << chain.Failure();
    }
    return;
  }
  ASSERT_EQ(opened, 0) << chain.Failure();
  // Kept rather than asserted, because a capture that breaks off inside a record gives a non-zero
  // result and still has frames to compare.
  const int result = chain.Run();
  const std::string logged = testing::internal::GetCapturedStderr();

  const auto tshark = testing_support::TsharkFrames(file);
  ASSERT_TRUE(tshark.ok) << tshark.error;
  const auto& theirs = tshark.frames;
  // A capture cut inside a record ends with a read error; tshark shows the frames before it too.
  if (result != 0) {
    EXPECT_NE(logged.find(file.string()), std::string::npos);
  }
  // Fatal, since the loop below indexes both lists with the same n.
  ASSERT_EQ(chain.trace.frames.size(), theirs.size()) << chain.Failure();
  for (size_t n = 0; n < theirs.size(); ++n) {
    const _SFrame& frame = chain.trace.Frame(n);
    EXPECT_EQ(+frame.frameNo, n);
    EXPECT_EQ(testing_support::EpochText(frame.seconds, frame.microseconds), theirs[n].time) << "frame " << n;
    EXPECT_EQ(frame.dataLength, theirs[n].capturedLength) << "frame " << n;
    EXPECT_EQ(std::vector<uint8_t>(frame.Data(), frame.Data() + frame.dataLength), theirs[n].bytes)
        << "frame " << n;
  }

  testing_support::TempDir dir;
  const fs::path exported = dir.path() / "exported.pcap";
  CPCAPExporter exporter;
  ASSERT_EQ(exporter.InitExportedPcapFileName(exported.string()), 0);
  for (auto& record : chain.trace.frames)
    EXPECT_EQ(exporter.WriteSFrame(reinterpret_cast<_SFrame*>(record.data())), 0);
  // Closed before tshark reads the file, so that the export is complete on disk.
  ASSERT_EQ(exporter.ClosePcapFile(), 0);
  const auto exportedFrames = testing_support::TsharkFrames(exported);
  ASSERT_TRUE(exportedFrames.ok) << exportedFrames.error;
  const auto& back = exportedFrames.frames;
  ASSERT_EQ(back.size(), theirs.size());
  // Compared with tshark's reading of the source capture, not with the trace, so import and export
  // are judged together against the same outside reference.
  for (size_t n = 0; n < theirs.size(); ++n) {
    EXPECT_EQ(back[n].time, theirs[n].time) << "frame " << n;
    EXPECT_EQ(back[n].capturedLength, theirs[n].capturedLength) << "frame " << n;
    EXPECT_EQ(back[n].bytes, theirs[n].bytes) << "frame " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(SharedCaptures, ImportOracle, testing::ValuesIn(Captures()),
                         [](const testing::TestParamInfo<fs::path>& info) {
                           // GoogleTest takes only letters, digits and underscores in a parameter
                           // name, so raw-ip.pcap becomes raw_ip_pcap. Names must also be unique:
                           // two captures whose file names differ only in punctuation would
                           // collide.
                           std::string name = info.param.filename().string();
                           for (char& c : name)
                             if (!std::isalnum(uint8_t(c))) c = '_';
                           return name;
                         });

}  // namespace
