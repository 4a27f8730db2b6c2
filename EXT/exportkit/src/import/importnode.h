#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Nucleus/pipelinenode.h"
#include "exportkit/capturefilesource.h"

struct pcap;
struct pcap_pkthdr;

/// The first node of the import pipeline: reads an Ethernet capture file (pcap or pcapng, through
/// libpcap) and hands every packet on as a frame of its own buffer (kind 1), numbered from 0, while
/// it reports the progress through the file to the progress window. The run ends at the end of the
/// file, at a stop (after the frame in hand), at a read error inside the file, or when the chain
/// does not take a frame; the frames handed on before stay with the chain.
class CPcapImportNode final : public CPipeLineNodeBase, public ICaptureFileSource {
 public:
  CPcapImportNode() = default;
  ~CPcapImportNode() override;

  int GetId(uint64_t* id, uint32_t* instance) override;
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override;
  int Init(SessionInterface* session, HWND progressWindow) override;
  int SetPipeLineController(IJexPipeLineController* controller) override;
  /// With NULL: reads the opened file into the chain and returns when the run is over; 0, or -1
  /// when no file was open or the run ended on a failure. A message is refused.
  int ProcessMessage(CJEXMessage* msg) override;

  int OpenCaptureFile(const char* path) override;
  const char* GetLastFailure() override { return m_failure.c_str(); }

 private:
  /// Parts of the file's size that the progress counts in.
  static constexpr uint32_t kProgressParts = 10000;

  /// Drops the head's own reference to a message.
  struct MessageRelease {
    void operator()(CJEXMessage* msg) const;
  };

  void CloseFile();
  /// The wrapper for the next frame: the one the chain handed back, else a new one; the head holds
  /// one reference to it besides the one it hands on. NULL when memory runs out.
  CJEXMessage* TakeWrapper();
  /// Keeps the reason and writes it with the file's name to standard error; returns -1.
  int Fail(std::string reason);
  /// Makes the packet a frame and hands it on; false with the reason kept when it was not taken.
  bool HandOn(const pcap_pkthdr& header, const uint8_t* bytes);
  /// Posts the parts of the file read so far at each hundredth of the file.
  void ReportProgress(uint64_t bytesEstimate);

  pcap* m_pcap = nullptr;          ///< the open capture; NULL when none
  std::vector<char> m_readBuffer;  ///< the stream's buffer, larger than libpcap's own
  std::string m_path;
  uint64_t m_fileSize = 0;
  std::string m_failure;
  std::vector<uint8_t> m_frame;  ///< the frame in hand: header and bytes; grows to the largest
  /// The last frame's wrapper, kept with the head's own reference so that the next frame reuses it
  /// while no node of the chain holds it any more.
  std::unique_ptr<CJEXMessage, MessageRelease> m_wrapper;
  uint64_t m_frames = 0;      ///< frames handed on in this run
  uint64_t m_sinceCheck = 0;  ///< bytes read (estimated) since the file position was looked at
  uint32_t m_nextMark = 0;    ///< parts at which the next progress is posted
  SessionInterface* m_session = nullptr;
  HWND m_window = nullptr;
  IJexPipeLineController* m_controller = nullptr;
};
