// The pcap and CSV exporters: a round trip through libpcap, refused frames, a golden CSV file, and
// failures of the file system reported as -1.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "capture_writer.h"
#include "exportkit/csvexporter.h"
#include "exportkit/pcapexporter.h"
#include "import_fixture.h"
#include "testing/files.h"
#include "testing/frame_record.h"
#include "testing/temp_dir.h"

namespace {

const std::filesystem::path kData = TALVEX_TEST_DATA;

// Sends frames from import to export and back. Whole records are compared, header included, so
// frame numbers, times and lengths must survive as well as the packet bytes.
TEST(PcapExporter, ImportedFramesComeBackWithTheirTimesAndBytes) {
  exportkit_test::ImportChain chain;
  ASSERT_EQ(chain.Open(kData / "jumbo-262144.pcap"), 0);
  ASSERT_EQ(chain.Run(), 0);
  testing_support::TempDir dir;
  const auto out = dir.path() / "export.pcap";
  CPCAPExporter exporter;
  ASSERT_EQ(exporter.InitExportedPcapFileName(out.string()), 0);
  for (auto& record : chain.trace.frames)
    EXPECT_EQ(exporter.WriteSFrame(reinterpret_cast<_SFrame*>(record.data())), 0);
  ASSERT_EQ(exporter.ClosePcapFile(), 0);

  testing_support::CaptureReader reader(out);
  ASSERT_TRUE(reader.IsEthernet()) << reader.Error();
  for (const auto& record : chain.trace.frames) {
    const _SFrame* back = reader.Next();
    ASSERT_NE(back, nullptr) << reader.Error();
    const auto* bytes = reinterpret_cast<const uint8_t*>(back);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + back->RecordSize()), record);
  }
  // A null here shows that the export added no record beyond those imported.
  EXPECT_EQ(reader.Next(), nullptr);
}

// A valid packet is written after all the refusals. That it succeeds, and is the only record read
// back, shows that a refusal neither marks the exporter as failed nor leaves bytes in the file.
TEST(PcapExporter, RefusesFramesThatAreNotWholeCapturedPackets) {
  testing_support::TempDir dir;
  CPCAPExporter exporter;
  auto packet = testing_support::FrameRecord(std::vector<uint8_t>(8, 3));
  EXPECT_EQ(exporter.WriteSFrame(reinterpret_cast<_SFrame*>(packet.data())), -1);  // not open
  EXPECT_EQ(exporter.ClosePcapFile(), -1);
  ASSERT_EQ(exporter.InitExportedPcapFileName((dir.path() / "refused.pcap").string()), 0);
  const struct {
    const char* what;
    std::vector<uint8_t> record;
  } cases[] = {
      {"a text frame", testing_support::FrameRecord(std::vector<uint8_t>(8, 3), {.kind = FRAME_KIND_TEXT})},
      {"kind 2", testing_support::FrameRecord(std::vector<uint8_t>(8, 3), {.kind = 2})},
      {"a length that disagrees",
       [] {
         auto r = testing_support::FrameRecord(std::vector<uint8_t>(8, 3));
         // The data length stays 8 while the first byte changes, so the stored length no longer
         // equals LengthFor(8).
         r[0] = 99;
         return r;
       }()},
      {"more than 262144 bytes", testing_support::FrameRecord(std::vector<uint8_t>(262145, 3))},
  };
  // Each case is copied because the array is const and WriteSFrame takes a pointer to a mutable
  // frame.
  for (auto c : cases)
    EXPECT_EQ(exporter.WriteSFrame(reinterpret_cast<_SFrame*>(c.record.data())), -1) << c.what;
  EXPECT_EQ(exporter.WriteSFrame(nullptr), -1);
  EXPECT_EQ(exporter.WriteSFrame(reinterpret_cast<_SFrame*>(packet.data())), 0);
  EXPECT_EQ(exporter.ClosePcapFile(), 0);
  testing_support::CaptureReader reader(dir.path() / "refused.pcap");
  ASSERT_NE(reader.Next(), nullptr);
  EXPECT_EQ(reader.Next(), nullptr);
}

// The line sent before the open is refused and must not show up in the output. The empty third
// line must appear as a bare CR LF.
TEST(CsvExporter, WritesLinesEndedByCrLf) {
  testing_support::TempDir dir;
  const auto out = dir.path() / "view.csv";
  CCSVExporter exporter;
  EXPECT_EQ(exporter.WriteOneFrameText("early"), -1);
  ASSERT_EQ(exporter.InitExportedCSVFileName(out.string()), 0);
  for (const char* line :
       {"No.,Time,Source,Destination,Protocol,Info", "0,00:00:01.000001,10.0.0.1,10.0.0.2,UDP,a: b", "",
        "1,00:00:02.000000,10.0.0.2,10.0.0.1,DNS,Standard query"})
    EXPECT_EQ(exporter.WriteOneFrameText(line), 0);
  // The close comes before the comparison because lines may still sit in the stdio buffer until
  // then.
  ASSERT_EQ(exporter.CloseCSVFile(), 0);
  EXPECT_EQ(testing_support::ReadAll(out), testing_support::ReadAll(kData / "view.csv"));
}

// Every way the file system can fail an export gives -1 at the call that meets it.
TEST(Exporters, UnwritablePathsAndAFullDiskGiveMinusOne) {
  CCSVExporter csv;
  CPCAPExporter pcap;
  // fopen creates no missing folders, so both opens fail. The same two exporters are used again
  // below, which also shows that a failed open leaves them usable.
  EXPECT_EQ(csv.InitExportedCSVFileName("/nonexistent-folder/view.csv"), -1);
  EXPECT_EQ(pcap.InitExportedPcapFileName("/nonexistent-folder/view.pcap"), -1);

  // /dev/full takes the open and fails the writes.
  auto record = testing_support::FrameRecord(std::vector<uint8_t>(1500, 3));
  ASSERT_EQ(csv.InitExportedCSVFileName("/dev/full"), 0);
  int csvResult = 0;
  // Each line takes 1002 bytes with its CR LF. A single one may only reach the buffer, so the loop
  // writes up to about 100 KB to force a real write to the device.
  for (int i = 0; i < 100 && csvResult == 0; ++i) csvResult = csv.WriteOneFrameText(std::string(1000, 'x'));
  EXPECT_EQ(csvResult, -1);
  EXPECT_EQ(csv.CloseCSVFile(), -1);
  ASSERT_EQ(pcap.InitExportedPcapFileName("/dev/full"), 0);
  // The file header, record header and data come to 24 + 16 + 1500 = 1540 bytes, which stay in the
  // buffer; the failure first shows when ClosePcapFile flushes.
  EXPECT_EQ(pcap.WriteSFrame(reinterpret_cast<_SFrame*>(record.data())), 0);  // still buffered
  EXPECT_EQ(pcap.ClosePcapFile(), -1);

  // A file size limit: the write that crosses it fails, and so does every later one and the close.
  testing_support::TempDir dir;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards without
  // privileges.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ASSERT_EQ(pcap.InitExportedPcapFileName((dir.path() / "limited.pcap").string()), 0);
  int pcapResult = 0;
  // A record takes 1516 bytes, so the 44th crosses the limit of 65536 (24 + 44 * 1516 = 66728).
  // Buffering can delay the error to a later call, which 200 attempts leave room for.
  for (int i = 0; i < 200 && pcapResult == 0; ++i)
    pcapResult = pcap.WriteSFrame(reinterpret_cast<_SFrame*>(record.data()));
  EXPECT_EQ(pcapResult, -1);
  EXPECT_EQ(pcap.WriteSFrame(reinterpret_cast<_SFrame*>(record.data())), -1);
  EXPECT_EQ(pcap.ClosePcapFile(), -1);
  // The limit and the signal handler apply to the whole process, so both are put back for the
  // tests that run after this one.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
}

}  // namespace
