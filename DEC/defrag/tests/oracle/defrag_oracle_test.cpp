// The oracle: every datagram that tshark reassembles from a capture (ip.defragment on) must be
// injected by the installed module right after the frame tshark reassembles it in, with the same
// addresses, identifier and data, and must decode from IP up as tshark decodes it there. The
// captures: the shared one of real Linux fragments and our own in every order of arrival
// (tests/data, made by make_captures.py).

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "decoded_fields.h"
#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "dissector/stk.h"
#include "testing/captures.h"
#include "testing/gtest/oracle_inputs.h"
#include "testing/pcap_chain/pcap_chain.h"
#include "testing/tshark.h"

namespace {

namespace fs = std::filesystem;

// Decoded at the frame that completes a datagram; ICMP's echo fields come from our own lookup.
const std::vector<std::string> kDecodedFields = {"icmp.type",  "icmp.code",  "udp.srcport", "udp.dstport",
                                                 "udp.length", "sip.Method", "sip.Call-ID"};
const std::vector<std::string> kEchoFields = {"icmp.ident", "icmp.seq"};
enum Column { kNumber, kSrc, kDst, kId, kData, kFirstDecoded };

std::vector<std::string> AskedFields() {
  std::vector<std::string> fields{"frame.number", "ip.src", "ip.dst", "ip.id", "ip.reassembled.data"};
  fields.insert(fields.end(), kDecodedFields.begin(), kDecodedFields.end());
  fields.insert(fields.end(), kEchoFields.begin(), kEchoFields.end());
  return fields;
}

std::string First(const std::string& text) { return text.substr(0, text.find(',')); }

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

std::string Address(const uint8_t* b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

// A decoded number of ICMP ("" when absent).
std::string IcmpNumber(CStk* stack, const CDecRes* res, const char* ie) {
  CProtocol* icmp = stack->GetProtocolByName("ICMP");
  if (icmp == nullptr || icmp->GetCtiFile() == nullptr) return {};
  _SIE_Value* v = nullptr;
  if (res->GetIeValue(icmp->GetProtocolId(), icmp->GetCtiFile()->GetIeIdByIdentifier(ie), v) != 0) return {};
  return std::to_string(v->value);
}

// What we injected, as the texts tshark prints in the row of the completing frame.
struct Ours {
  uint64_t after;
  std::vector<std::string> texts;  // in AskedFields() order from ip.src on
};

// The shared capture by name (found at run time), then our own.
std::vector<fs::path> Captures() {
  std::vector<fs::path> files{"linux-ipv4-fragments.pcap"};
  for (const fs::path& own : testing_support::CaptureFiles(TALVEX_TEST_DATA)) files.push_back(own);
  return files;
}

class DefragOracle : public ::testing::TestWithParam<fs::path> {};

TEST_P(DefragOracle, EachDatagramTsharkReassemblesIsInjectedAfterItsFrameAndDecodesAlike) {
  const bool shared = GetParam().is_relative();
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs(shared));
  const fs::path file = shared ? testing_support::CapturesDir() / GetParam() : GetParam();
  const std::vector<std::string> fields = AskedFields();
  const testing_support::TsharkTable table =
      testing_support::TsharkFields(file, fields, {"ip.defragment:TRUE", "udp.try_heuristic_first:FALSE"});
  ASSERT_TRUE(table.ok) << table.error;

  testing_support::PcapChain chain({.reassembly = true});
  ASSERT_TRUE(chain.Ok()) << chain.Error();
  std::vector<Ours> ours;
  chain.onDelivery = [&](const testing_support::ChainDelivery& d) {
    if (d.kind != PIPELINE_MSG_INJECTED) return;
    const uint8_t* ip = reinterpret_cast<const uint8_t*>(d.frame) + sizeof(_SFrame);
    const uint32_t n = d.frame->dataLength;
    ASSERT_GE(n, 20u);
    const size_t headerBytes = size_t(ip[0] & 0x0F) * 4;
    ASSERT_LE(headerBytes, n);
    char id[8];
    std::snprintf(id, sizeof id, "0x%02x%02x", ip[4], ip[5]);
    Ours mine{d.captureIndex,
              {Address(ip + 12), Address(ip + 16), id, Hex(ip + headerBytes, n - headerBytes)}};
    ASSERT_NE(d.result, nullptr);
    const oracle::DecodedFrame decoded(chain.Stack(), d.result, ip, n);
    for (const std::string& f : kDecodedFields) mine.texts.push_back(decoded.Field(f));
    mine.texts.push_back(IcmpNumber(chain.Stack(), d.result, "ICMP.identifier"));
    mine.texts.push_back(IcmpNumber(chain.Stack(), d.result, "ICMP.sequence_number"));
    ours.push_back(std::move(mine));
  };
  const testing_support::PcapChain::RunResult run = chain.Run(file);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.frames, table.rows.size());

  size_t next = 0;
  for (const std::vector<std::string>& row : table.rows) {
    if (row[kData].empty()) continue;
    const std::string where = file.filename().string() + " frame " + row[kNumber];
    if (next == ours.size()) {
      ADD_FAILURE() << where << ": tshark reassembles a datagram there, we inject none";
      continue;
    }
    const Ours& mine = ours[next++];
    EXPECT_EQ(std::to_string(mine.after + 1), row[kNumber]) << where << ": injected after another frame";
    for (size_t c = kSrc; c < fields.size(); ++c)
      EXPECT_EQ(mine.texts[c - kSrc], c < kFirstDecoded ? First(row[c]) : row[c])
          << where << " " << fields[c];
  }
  EXPECT_EQ(next, ours.size()) << file.filename() << ": we inject datagrams tshark does not reassemble";
  EXPECT_GT(next, 0u) << file.filename() << ": no datagram to compare";
  std::printf("%s: %zu datagrams as tshark reassembles them\n", file.filename().c_str(), next);
}

INSTANTIATE_TEST_SUITE_P(Captures, DefragOracle, ::testing::ValuesIn(Captures()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
