#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string_view>

#include "capture/capturedriver.h"

namespace {

void ForwardPacket(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
  const CapturedPacket packet{uint32_t(header->ts.tv_sec), uint32_t(header->ts.tv_usec), header->caplen};
  reinterpret_cast<PacketSink*>(user)->OnPacket(packet, bytes);
}

class PcapHandle final : public CaptureHandle {
 public:
  explicit PcapHandle(pcap_t* pcap) : m_pcap(pcap) {}
  ~PcapHandle() override { pcap_close(m_pcap); }
  PcapHandle(const PcapHandle&) = delete;
  PcapHandle& operator=(const PcapHandle&) = delete;

  int Loop(PacketSink& sink) override {
    return pcap_loop(m_pcap, -1, ForwardPacket, reinterpret_cast<u_char*>(&sink));
  }
  void BreakLoop() override { pcap_breakloop(m_pcap); }
  int GetDroppedCount(uint32_t* dropped) override {
    pcap_stat stats{};
    if (pcap_stats(m_pcap, &stats) != 0) return -1;
    *dropped = stats.ps_drop;
    return 0;
  }

 private:
  pcap_t* m_pcap;
};

class PcapDriver final : public CaptureDriver {
 public:
  int ListAdapters(std::vector<CaptureAdapter>* out) override {
    // The devices are listed once per process; an adapter that appears later is not seen.
    std::lock_guard lock(m_listLock);
    if (!m_listed) {
      char error[PCAP_ERRBUF_SIZE] = {};
      pcap_if_t* devices = nullptr;
      if (pcap_findalldevs(&devices, error) != 0) return -1;
      m_adapters = capture_driver::AdaptersFromDeviceList(devices);
      pcap_freealldevs(devices);
      m_listed = true;
    }
    *out = m_adapters;
    return 0;
  }

  std::unique_ptr<CaptureHandle> Open(const char* device, std::string* reason) override {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* pcap = pcap_create(device, error);
    if (!pcap) {
      *reason = error;
      return nullptr;
    }
    auto handle = std::make_unique<PcapHandle>(pcap);
    pcap_set_snaplen(pcap, CAPTURE_SNAPSHOT_LENGTH);
    pcap_set_promisc(pcap, 1);
    pcap_set_timeout(pcap, CAPTURE_TIMEOUT_MILLISECONDS);
    pcap_set_buffer_size(pcap, CAPTURE_BUFFER_BYTES);
    // A positive result is a warning; the capture runs.
    if (const int status = pcap_activate(pcap); status < 0) {
      const char* detail = pcap_geterr(pcap);
      *reason = detail && *detail ? detail : pcap_statustostr(status);
      return nullptr;
    }
    if (const int link = pcap_datalink(pcap); link != DLT_EN10MB) {
      const char* linkName = pcap_datalink_val_to_name(link);
      *reason = std::string("link type ") + (linkName ? linkName : std::to_string(link)) + " is not Ethernet";
      return nullptr;
    }
    return handle;
  }

 private:
  std::mutex m_listLock;
  bool m_listed = false;                   // guarded by m_listLock
  std::vector<CaptureAdapter> m_adapters;  // guarded by m_listLock
};

PcapDriver& Pcap() {
  static PcapDriver driver;
  return driver;
}

std::atomic<CaptureDriver*> g_testDriver{nullptr};

}  // namespace

namespace capture_driver {

CaptureDriver& Active() {
  CaptureDriver* own = g_testDriver.load(std::memory_order_acquire);
  return own ? *own : Pcap();
}

CaptureDriver* UseForTesting(CaptureDriver* driver) {
  return g_testDriver.exchange(driver, std::memory_order_acq_rel);
}

std::vector<CaptureAdapter> AdaptersFromDeviceList(const pcap_if_t* devices) {
  std::vector<CaptureAdapter> adapters;
  for (const pcap_if_t* d = devices; d; d = d->next) {
    // Pseudo-devices (usbmon, nflog, ...) are no network interfaces; "any" is not one adapter.
    if (!d->name || std::string_view(d->name) == "any" || if_nametoindex(d->name) == 0) continue;
    CaptureAdapter adapter{d->name, d->description ? d->description : "", 0xFFFFFFFF};
    for (const pcap_addr_t* a = d->addresses; a; a = a->next) {
      if (a->addr && a->addr->sa_family == AF_INET) {
        adapter.address = reinterpret_cast<const sockaddr_in*>(a->addr)->sin_addr.s_addr;
        break;
      }
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

}  // namespace capture_driver
