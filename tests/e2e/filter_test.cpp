// A display filter run over a saved session, as the decoder view runs one: the conditions set up
// in the session's filter set as the filter editor does, a pipeline of kind 1 run to its end, and
// the frames of the result file it wrote are the frames tshark's display filter of the same
// meaning selects.
#include "sieve/filter.h"

#include <gtest/gtest.h>

#include "Nucleus/pipelinenodes.h"
#include "dissector/ctifile.h"
#include "dissector/protocolmanager.h"
#include "e2e_world.h"
#include "sieve/jexfilter.h"
#include "testing/captures.h"
#include "testing/gtest/oracle_inputs.h"
#include "tshark_frames.h"

namespace {

using namespace e2e;

// One condition on an IE of Ethernet_IP.stk: the protocol by name and stack position, the IE by
// its name in the protocol's catalogue, equal to a number.
struct Cond {
  const char* protocolName;
  int32_t protocol;
  const char* ie;
  int32_t value;
};

// Filters (OR) of one condition each, and tshark's display filter of the same meaning.
struct Row {
  const char* tshark;
  std::vector<Cond> filters;
};

const Row kRows[] = {
    {"ip.proto == 17", {{"IP", 1, "IPv4Header.protocol", 17}}},
    {"ip.proto == 1 || udp.dstport == 53",
     {{"IP", 1, "IPv4Header.protocol", 1}, {"UDP", 3, "UDPHeader.destination_port", 53}}},
};

void Define(IJex_Filter* set, const Row& row) {
  std::list<std::string> names;
  set->GetFilterNameList(&names);
  for (const std::string& name : names) set->DelOneFilter(name.c_str());
  for (size_t f = 0; f < row.filters.size(); ++f) {
    const Cond& c = row.filters[f];
    const std::string name = "f" + std::to_string(f);
    set->CreateOneFilter(name.c_str());
    CCtiFile* catalogue = CProtocolManager::CreateInstance()->GetCtiFile(c.protocolName);
    ASSERT_NE(catalogue, nullptr) << c.protocolName;
    CMidFltElement* e = set->CreateOneFilterElement(name.c_str());
    e->flt_type = FLT_TYPE_IE;
    e->stk_name = "Ethernet_IP.stk";
    e->protocol_name = c.protocolName;
    e->protocol_id = c.protocol;
    e->ie_name = c.ie;
    e->ie_id = int32_t(catalogue->GetIeIdByIdentifier(c.ie));
    e->flt_alg = FLT_ALG_EQ;
    e->value_long = {c.value};
  }
}

class FilterRun : public testing::TestWithParam<const char*> {};

TEST_P(FilterRun, TheResultFileHoldsTheFramesTsharksDisplayFilterSelects) {
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs());
  const fs::path capture = testing_support::CapturesDir() / GetParam();
  World world(Plugins::Real);
  SessionDir dir;
  ASSERT_TRUE(Import(world, dir, capture).ended);
  SessionInterface* saved = world.Create(dir, RUN_MODE_OPEN);
  ASSERT_EQ(saved->Init(world.window.handle()), 0);
  ASSERT_NE(saved->GetFilter(), nullptr);

  for (const Row& row : kRows) {
    SCOPED_TRACE(row.tshark);
    std::vector<uint64_t> theirs;
    ASSERT_TRUE(TsharkPassing(capture, row.tshark, theirs));
    ASSERT_NO_FATAL_FAILURE(Define(saved->GetFilter(), row));
    testing_support::RecordingWindow view;
    IJexPipeLineController* pipeline = saved->CreatePipeLine(1, view.handle());
    ASSERT_NE(pipeline, nullptr);
    IDataProcessorNode* writer = pipeline->FindNode(component_id::RESFILE_WRITE_NODE);
    void* out = nullptr;
    uint8_t flag = 0;
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(writer->QueryInterface(component_id::RESFILE_WRITE_IF, &out, &flag), 0);
    auto* file = static_cast<IPipeLineResFileWriteNode*>(out);
    // The extension names the enabled filters, joined by "_".
    ASSERT_EQ(file->OpenResFile(row.filters.size() == 1 ? "f0" : "f0_f1"), 0);
    ASSERT_EQ(pipeline->Start(), 0);
    EXPECT_TRUE(WaitForRunEnd(view));
    pipeline->Stop();
    const std::string name = file->GetResFileName();
    EXPECT_EQ(file->GetResFileResult(), 0);
    pipeline->Release();

    CTrcFileReaderInterface* result = saved->GetResFileReader(name.c_str());
    ASSERT_NE(result, nullptr);
    std::vector<uint64_t> ours;
    for (const FrameCopy& f : Frames(result)) ours.push_back(f.number);
    EXPECT_EQ(ours, theirs);
    if (&row == &kRows[0]) {
      EXPECT_FALSE(ours.empty()) << "both captures carry UDP over IPv4";
    }
  }
  EXPECT_EQ(Unexpected(dir.folder, SessionFiles(dir, {".*_res_.*"})), std::vector<std::string>{});
  saved->Stop();
  EXPECT_TRUE(world.Delete(saved));
}

INSTANTIATE_TEST_SUITE_P(Captures, FilterRun, testing::Values("linux-ipv4-fragments.pcap", "dns_udp_2.pcap"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return ParamName(info.param);
                         });

}  // namespace
