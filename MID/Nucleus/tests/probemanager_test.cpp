/*
 * Checks how the probe manager turns a list of adapters into one probe with numbered ports, and
 * how selection, stack names and start-up act on them. The fixture scripts three adapters, and the
 * tests call Setup themselves, since some change the adapters first. From Setup on the ports
 * capture, paused; SelectPorts marks some, and StartAll registers their stacks and lets them
 * deliver. The manager is a singleton, so TearDown stops and clears it. The last test needs no
 * manager: it feeds a hand-made device list to the function that picks adapters from it.
 */
#include "Nucleus/probemanager.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Nucleus/capturemanager.h"
#include "Nucleus/sessionmanager.h"
#include "capture_files.h"
#include "fake_live_session.h"
#include "scripted_capture.h"
#include "testing/temp_dir.h"

namespace {

using capture_test::FakeLiveSession;
using capture_test::ScriptedDriver;

std::string HostName() {
  char host[256] = {};
  // One byte less than the buffer is offered, so even a cut-off name keeps its ending zero.
  gethostname(host, sizeof host - 1);
  return host;
}

// The records are packed: their wider fields are read by value (unary +), never bound to a
// reference, which may be misaligned.

// A computer with three adapters; the probe manager set up for a live session over them.
class ProbeManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* names[] = {"eth0", "eth1", "wlan0"};
    const char* descriptions[] = {"first", "", "wireless"};
    const uint32_t addresses[] = {0x0100000A, 0x0200000A, 0xFFFFFFFF};
    for (int i = 0; i < 3; ++i) {
      auto& adapter = driver.Add(names[i]);
      adapter.description = descriptions[i];
      adapter.address = addresses[i];
      for (uint32_t n = 0; n < 4; ++n)
        adapter.packets.push_back(capture_test::NumberedPacket(100 + n, 0, n, 60 + i));
    }
    session.sessionDir = dir.path().string();
  }
  // The ports go first, then the capture manager, then the slots: a port thread still running
  // would use the adapters and the session, which are destroyed after this.
  void TearDown() override {
    manager->StopAll();
    CCaptureManager::instance()->Stop();
    manager->Clear();
  }

  std::vector<SProbePort> Ports() {
    // The list is sized by the port count and then cut to the number really copied, so a short
    // copy shows as a wrong size and not as blank ports.
    std::vector<SProbePort> ports(size_t(manager->GetPortCount(0)));
    ports.resize(size_t(manager->GetPorts(0, ports.data(), int(ports.size()))));
    return ports;
  }
  std::vector<int> Selection() {
    std::vector<int> selected;
    for (const SProbePort& p : Ports()) selected.push_back(p.selected);
    return selected;
  }

  testing_support::TempDir dir;
  ScriptedDriver driver;
  FakeLiveSession session;
  std::unique_ptr<FakeLiveSession> live;  // a session of one case; outlives the capture
  CProbeManager* manager = CProbeManager::instance();
};

TEST_F(ProbeManagerTest, ThreeAdaptersBecomePortsNumberedInListOrder) {
  ASSERT_EQ(manager->Setup(&session), 0);
  ASSERT_EQ(manager->GetProbeCount(), 1);
  SProbe probe;
  ASSERT_EQ(manager->GetProbes(&probe, 1), 1);
  EXPECT_EQ(+probe.type, PROBE_TYPE_PC);
  EXPECT_STREQ(probe.name, HostName().c_str());
  EXPECT_STREQ(probe.description, "");
  EXPECT_EQ(probe.id, 0);
  EXPECT_EQ(+probe.address, PROBE_ADDRESS_NONE);

  const std::vector<SProbePort> ports = Ports();
  ASSERT_EQ(ports.size(), 3u);
  const char* names[] = {"eth0", "eth1", "wlan0"};
  const char* descriptions[] = {"first", "", "wireless"};
  const uint32_t addresses[] = {0x0100000A, 0x0200000A, PROBE_ADDRESS_NONE};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(+ports[i].type, PORT_TYPE_NIC);
    EXPECT_STREQ(ports[i].name, names[i]);
    EXPECT_STREQ(ports[i].description, descriptions[i]);
    // The internal id and the port id are equal just after Setup, but they are separate numbers:
    // ConfigureProbe can change the second.
    EXPECT_EQ(ports[i].internalId, i);
    EXPECT_EQ(ports[i].id, i);
    EXPECT_EQ(+ports[i].address, addresses[i]);
    EXPECT_EQ(ports[i].selected, 0);
    EXPECT_STREQ(ports[i].stackName, "Ethernet_IP.stk");
  }
  EXPECT_FALSE(manager->IsAnyPortSelected());
  // The GUI reaches the same manager through the session manager.
  EXPECT_EQ(CSessionManager::instance()->GetProbeManagerInterface()->GetPortCount(0), 3);

  // Each adapter is open and measuring from the set-up on.
  for (auto& adapter : driver.adapters) EXPECT_TRUE(adapter->WaitUntilDrained()) << adapter->name;
}

// A probe registered after the computer's gets the next probe id and port ids from 3 on.
TEST_F(ProbeManagerTest, ANewProbeIsNumberedAfterTheComputersPorts) {
  // Keeps the record it is assigned, so the test can read the numbers the manager chose. The type
  // starts at -1, which shows whether AssignPortIds was called at all.
  struct StubProbe final : ProbeInterface {
    SProbePortIds got{-1, 0, 0, 0};
    int AssignPortIds(const SProbePortIds* record) override {
      got = *record;
      return 0;
    }
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int Init(SessionInterface*) override { return 0; }
    int GetPortCount() override { return 2; }
    int GetProbeType() override { return 7; }
    const char* GetDescription() override { return ""; }
    const char* GetName() override { return ""; }
    int Reserved8() override { return 0; }
    bool IsAnyPortSelected() override { return false; }
  } stub;
  ASSERT_EQ(manager->Setup(&session), 0);
  EXPECT_EQ(manager->RegisterProbe(&stub), 0);
  EXPECT_EQ(+stub.got.type, 7);
  EXPECT_EQ(stub.got.probeId, 1);
  EXPECT_EQ(stub.got.firstPortId, 3);
  // The end is one past the last port: the computer holds ids 0 to 2, so two more ports are 3 and
  // 4 and the end is 5.
  EXPECT_EQ(stub.got.endPortId, 5);

  // Renumbering the computer's ports through the manager.
  const SProbePortIds renumber{1, 0, 10, 13};
  // The record names probe 0 and the ids from 10 up to, but not including, 13, so the three ports
  // become 10, 11 and 12.
  EXPECT_EQ(manager->ConfigureProbe(&renumber), 0);
  const std::vector<SProbePort> ports = Ports();
  EXPECT_EQ(ports[0].id, 10);
  EXPECT_EQ(ports[2].id, 12);
  // Slot 9 holds no probe, so there is nothing to number and the call is refused.
  const SProbePortIds empty{1, 9, 0, 0};
  EXPECT_EQ(manager->ConfigureProbe(&empty), -1);
}

TEST_F(ProbeManagerTest, SelectingPortsByInternalIdRange) {
  ASSERT_EQ(manager->Setup(&session), 0);
  struct Case {
    const char* what;
    bool select;
    int probe, first, last;
    int result;
    // A refused call must leave the selection as it was, so those rows repeat the starting state.
    std::vector<int> selection;  // after the call, starting from none selected (all for deselect)
  };
  const Case cases[] = {
      {"-1, -1 selects every port", true, 0, -1, -1, 0, {1, 1, 1}},
      {"1, 1 selects only the second port", true, 0, 1, 1, 0, {0, 1, 0}},
      {"0, 1 selects the first two", true, 0, 0, 1, 0, {1, 1, 0}},
      {"1, -1 selects from the second to the last", true, 0, 1, -1, 0, {0, 1, 1}},
      {"a range past the last port stops there", true, 0, 2, 9, 0, {0, 0, 1}},
      {"probe 256 is refused", true, 256, -1, -1, -1, {0, 0, 0}},
      {"probe -1 is refused", true, -1, -1, -1, -1, {0, 0, 0}},
      {"an empty slot is refused", true, 1, -1, -1, -1, {0, 0, 0}},
      {"deselect 2, 2 clears the last port", false, 0, 2, 2, 0, {1, 1, 0}},
      {"deselect -1, -1 clears every port", false, 0, -1, -1, 0, {0, 0, 0}},
      {"deselect on probe 256 is refused", false, 256, -1, -1, -1, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the opposite of what it does. SelectPorts adds to the selection and
    // does not replace it, so ports left over from the case before would spoil the result.
    if (c.select)
      manager->DeselectPorts(0, -1, -1);
    else
      manager->SelectPorts(0, -1, -1);
    const int result = c.select ? manager->SelectPorts(c.probe, c.first, c.last)
                                : manager->DeselectPorts(c.probe, c.first, c.last);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Selection(), c.selection);
    // The answer for the whole manager has to agree with the flags of the single ports.
    EXPECT_EQ(manager->IsAnyPortSelected(), c.selection != std::vector<int>({0, 0, 0}));
  }
}

TEST_F(ProbeManagerTest, PortStackNames) {
  ASSERT_EQ(manager->Setup(&session), 0);
  const std::string longName(300, 'k');
  struct Case {
    const char* what;
    int probe, position;
    std::string name;
    int result;
    std::string stored;  // read back at the same place when the call succeeds
  };
  // The cases share one set-up and store at positions 1 and 2 only, which leaves position 0 with
  // its default for the check after the loop.
  const Case cases[] = {
      {"a name is stored", 0, 1, "GSM.stk", 0, "GSM.stk"},
      {"a 300-character name keeps its first 255", 0, 2, longName, 0, longName.substr(0, 255)},
      {"the position equal to the port count is refused", 0, 3, "x.stk", -1, ""},
      {"a negative position is refused", 0, -1, "x.stk", -1, ""},
      {"probe 256 is refused", 256, 0, "x.stk", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(manager->SetPortStkName(c.probe, c.position, c.name), c.result);
    // The marker shows that a refused read leaves the caller's string alone and does not empty it.
    std::string out = "untouched";
    EXPECT_EQ(manager->GetPortStkName(c.probe, c.position, &out), c.result);
    EXPECT_EQ(out, c.result == 0 ? c.stored : "untouched");
  }
  std::string first;
  EXPECT_EQ(manager->GetPortStkName(0, 0, &first), 0);
  EXPECT_EQ(first, "Ethernet_IP.stk");
}

TEST_F(ProbeManagerTest, CopiesNeverPassTheCallersCapacity) {
  ASSERT_EQ(manager->Setup(&session), 0);
  SProbe probes[2];
  // With a capacity of 0 not even the first entry may be written, so the marker is put there.
  probes[0].type = 99;
  std::strcpy(probes[0].name, "untouched");
  EXPECT_EQ(manager->GetProbes(probes, 0), 0);
  EXPECT_STREQ(probes[0].name, "untouched");
  // There is room for two but only one probe, so the return value is the number copied, not the
  // capacity.
  EXPECT_EQ(manager->GetProbes(probes, 2), 1);
  EXPECT_EQ(+probes[0].type, PROBE_TYPE_PC);  // the type is copied too
  EXPECT_STREQ(probes[1].name, "");

  SProbePort ports[3];
  // The marker sits right behind a capacity of 2, where one copy too many would land.
  std::strcpy(ports[2].name, "untouched");
  EXPECT_EQ(manager->GetPorts(0, ports, 2), 2);
  EXPECT_STREQ(ports[1].name, "eth1");
  EXPECT_STREQ(ports[2].name, "untouched");
  EXPECT_EQ(manager->GetPorts(0, ports, 0), 0);
  // An empty slot and a probe number out of range both give a count of 0 here, whereas SelectPorts
  // answers them with -1.
  EXPECT_EQ(manager->GetPorts(5, ports, 3), 0);
  EXPECT_EQ(manager->GetPorts(256, ports, 3), 0);
  EXPECT_EQ(manager->GetPortCount(256), 0);
  EXPECT_EQ(manager->GetPortCount(-1), 0);
}

// Start registers the stacks of the selected ports and lets only them deliver; the others stay
// paused: they are measured, but nothing of theirs reaches the session or the capture files.
TEST_F(ProbeManagerTest, StartDeliversOnlyTheSelectedPorts) {
  struct Case {
    const char* what;
    std::vector<int> selected;  // internal ids
    std::vector<std::pair<unsigned long, std::string>> stacks;
  };
  const Case cases[] = {
      {"no port selected: no stack, nothing delivered", {}, {}},
      {"ports 0 and 2 selected", {0, 2}, {{0, "Ethernet_IP.stk"}, {2, "Other.stk"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each port captures two packets before the start and two after it.
    for (auto& adapter : driver.adapters) {
      // Each script has packets 0 to 3. It stops after 0 and 1 until Release, so 2 and 3 are
      // captured after the start.
      adapter->holdAt = 2;
      adapter->released = false;
    }
    // A new session for each case, so frames and stacks of the case before are not counted. The
    // old one is destroyed here, which is possible because Clear has already ended the ports using
    // it.
    live = std::make_unique<FakeLiveSession>();
    live->sessionDir = session.sessionDir;
    ASSERT_EQ(manager->Setup(live.get()), 0);
    // All ports must have reached the hold before the start; otherwise packet 0 or 1 could still
    // be under way and be delivered.
    ASSERT_TRUE(capture_test::Eventually([&] {
      for (auto& adapter : driver.adapters)
        if (!adapter->holding) return false;
      return true;
    }));
    // The name has to be set before StartAll, which registers the stacks under the names the ports
    // have then.
    ASSERT_EQ(manager->SetPortStkName(0, 2, "Other.stk"), 0);
    for (int id : c.selected) manager->SelectPorts(0, id, id);
    ASSERT_EQ(CCaptureManager::instance()->Start(live.get()), 0);
    ASSERT_EQ(manager->StartAll(), 0);
    EXPECT_EQ(live->addedStacks, c.stacks);
    for (auto& adapter : driver.adapters) adapter->Release();
    // Stopping before the scripts are drained could lose packets 2 and 3, and the comparison below
    // would fail by chance.
    for (auto& adapter : driver.adapters) ASSERT_TRUE(adapter->WaitUntilDrained());
    manager->StopAll();
    EXPECT_EQ(CCaptureManager::instance()->Stop(), 0);

    std::vector<std::pair<int, uint32_t>> expected;  // (port id, sequence) per port, in order
    // Packets 0 and 1 are left out even for a selected port, because it was still paused when it
    // captured them. Ports 0 and 2 thus give (0,2), (0,3), (2,2) and (2,3).
    for (int id : c.selected)
      for (uint32_t n = 2; n < 4; ++n) expected.emplace_back(id, n);
    std::vector<std::pair<int, uint32_t>> delivered;
    live->StopPipeline();
    for (const auto& f : live->Frames()) {
      delivered.emplace_back(f.portId, capture_test::SequenceOf(f.bytes.data()));
      // The index follows the order of registration, not the port number: port 1 registers
      // nothing, so port 2 gets stack 1.
      EXPECT_EQ(f.stackIndex, f.portId == 0 ? 0 : 1) << "the stack the port registered";
    }
    // The ports capture independently, so their packets may mix in any order. Sorting by port and
    // sequence makes the comparison repeatable.
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(capture_test::ReadCaptureFiles(live.get()).size(), expected.size());
    manager->Clear();
  }
}

TEST_F(ProbeManagerTest, AComputerWhoseAdaptersCannotBeListedHasAProbeWithoutPorts) {
  // Listing fails before Setup, yet Setup succeeds: the computer remains as a probe with no ports.
  driver.failListing = true;
  ASSERT_EQ(manager->Setup(&session), 0);
  EXPECT_EQ(manager->GetProbeCount(), 1);
  EXPECT_EQ(manager->GetPortCount(0), 0);
  // Even the range that means every port is refused when there is none, while StartAll with
  // nothing to start succeeds.
  EXPECT_EQ(manager->SelectPorts(0, -1, -1), -1);
  EXPECT_FALSE(manager->IsAnyPortSelected());
  EXPECT_EQ(manager->StartAll(), 0);
}

TEST_F(ProbeManagerTest, ClearEndsEveryCaptureThreadAndEmptiesTheSlots) {
  ASSERT_EQ(manager->Setup(&session), 0);
  manager->SelectPorts(0, -1, -1);
  // A drained script proves that the adapter was opened, so the counts of one opening and one
  // closing below do not depend on timing.
  for (auto& adapter : driver.adapters) ASSERT_TRUE(adapter->WaitUntilDrained());
  EXPECT_EQ(manager->Clear(), 0);
  for (auto& adapter : driver.adapters) {
    EXPECT_EQ(adapter->opened.load(), 1);
    EXPECT_EQ(adapter->closed.load(), 1);
  }
  EXPECT_EQ(manager->GetProbeCount(), 0);
  EXPECT_EQ(manager->GetPortCount(0), 0);
  // With the slots already empty there is nothing to clear, and the second call says so with -1.
  EXPECT_EQ(manager->Clear(), -1);
  // A second set-up starts from fresh numbers and an unselected computer.
  ASSERT_EQ(manager->Setup(&session), 0);
  EXPECT_FALSE(manager->IsAnyPortSelected());
  // Port numbers start again at 0 and do not go on from 3, so nothing of the first set-up is left.
  EXPECT_EQ(Ports()[0].id, 0);
}

TEST(CaptureAdapters, TheDeviceListGivesNetworkInterfacesWithTheirFirstIpv4Address) {
  sockaddr_in v4a{}, v4b{};
  v4a.sin_family = v4b.sin_family = AF_INET;
  v4a.sin_addr.s_addr = 0x0101A8C0;  // 192.168.1.1 in network order
  v4b.sin_addr.s_addr = 0x0201A8C0;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  // Each entry points to the next, so the chains are built from their ends: v6ThenV4 leads to
  // first and then to second.
  pcap_addr_t second{nullptr, reinterpret_cast<sockaddr*>(&v4b), nullptr, nullptr, nullptr};
  pcap_addr_t first{&second, reinterpret_cast<sockaddr*>(&v4a), nullptr, nullptr, nullptr};
  pcap_addr_t onlyV6{nullptr, reinterpret_cast<sockaddr*>(&v6), nullptr, nullptr, nullptr};
  pcap_addr_t v6ThenV4{&first, reinterpret_cast<sockaddr*>(&v6), nullptr, nullptr, nullptr};

  // The name "lo" stands for a real interface in three entries, while "any" and the pseudo name
  // are devices that are not network interfaces.
  char lo[] = "lo", any[] = "any", pseudo[] = "nflog-not-an-interface", desc[] = "Loopback";
  pcap_if_t noAddress{nullptr, lo, nullptr, nullptr, 0};
  pcap_if_t v6only{&noAddress, lo, desc, &onlyV6, 0};
  pcap_if_t notInterface{&v6only, pseudo, desc, &first, 0};
  pcap_if_t anyDevice{&notInterface, any, desc, &first, 0};
  // The list runs mixed, anyDevice, notInterface, v6only, noAddress. The second and third must be
  // left out although they have an IPv4 address, so an address alone does not make an adapter.
  pcap_if_t mixed{&anyDevice, lo, desc, &v6ThenV4, 0};

  const std::vector<CaptureAdapter> adapters = capture_driver::AdaptersFromDeviceList(&mixed);
  // Five devices give three adapters in list order: 0 is mixed, 1 is v6only and 2 is noAddress.
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].address, 0x0101A8C0u) << "the first IPv4 address, behind an IPv6 one";
  EXPECT_EQ(adapters[0].description, "Loopback");
  EXPECT_EQ(adapters[1].address, 0xFFFFFFFFu) << "IPv6 only";
  EXPECT_EQ(adapters[2].address, 0xFFFFFFFFu) << "no address";
  EXPECT_EQ(adapters[2].description, "") << "no description";
  EXPECT_TRUE(capture_driver::AdaptersFromDeviceList(nullptr).empty());
}

}  // namespace
