#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "testing/fake_session.h"
#include "testing/pcap_chain/injecting_head.h"

class CDecRes;
class CMultiStkDec;
class CStk;
struct _SFrame;

namespace testing_support {

/// One message as it reached the end of the chain.
struct ChainDelivery {
  uint64_t captureIndex;  ///< the capture frame (numbered from 0) being handed on when it arrived
  uint32_t kind;          ///< the message kind (1 for capture frames, 2 for injected datagrams)
  const _SFrame* frame;   ///< its frame record (header, then the bytes)
  CDecRes* result;        ///< the decode result the decoder stored; NULL when it gave none
};

/// A capture run as a file pipeline runs it, for the plug-in tests: each frame of a pcap file
/// (read with libpcap) is numbered from 0, decoded with the installed stack through a
/// CMultiStkDec of a fake session and handed on as a kind-1 message along the chain
///   InjectingHead -> decoder -> the appended nodes -> end,
/// where the end reports each message (onDelivery) and ends it by the release rule. Before a
/// frame is handed on, the time tick that its time makes due is delivered to every node in chain
/// order (one tick when a second or more of frame time has passed since the last tick, or when
/// the time went back; the first frame only sets the reference). With reassembly on, the decoder
/// names itself as the calling node, so reassembly modules bound to the stack inject their
/// datagrams through the head; with it off it names none and they do nothing.
/// Starts the XML library for the program when it is not started yet. One thread.
class PcapChain {
 public:
  struct Options {
    bool reassembly = false;
    std::string stack = "Ethernet_IP.stk";  ///< a stack of the installation tree
  };
  struct RunResult {
    bool ok = false;
    std::string error;    ///< why not, when not ok
    uint64_t frames = 0;  ///< capture frames handed on
    uint64_t ticks = 0;   ///< time ticks delivered
  };

  PcapChain();
  explicit PcapChain(Options options);
  ~PcapChain();
  PcapChain(const PcapChain&) = delete;
  PcapChain& operator=(const PcapChain&) = delete;

  /// False when the stack or the decoder could not be made; Error says why.
  bool Ok() const { return m_decoder != nullptr; }
  const std::string& Error() const { return m_error; }

  /// Appends a node behind the decoder (in order; the chain does not own it). Before Begin.
  void Append(IDataProcessorNode* node) { m_appended.push_back(node); }
  /// Called for every message that reaches the end of the chain.
  std::function<void(const ChainDelivery&)> onDelivery;
  /// Called at the end of the chain for every tick.
  std::function<void(const _STimeVal&)> onTick;

  /// Runs the whole file: Begin, Feed for every frame, End. Fails on a file libpcap cannot open,
  /// a link type other than Ethernet, or a read error.
  RunResult Run(const std::filesystem::path& capture);

  /// Links and starts the chain; numbering and the tick reference start afresh.
  void Begin();
  /// Hands one captured frame on (ticking first when its time makes a tick due).
  void Feed(std::span<const uint8_t> bytes, uint32_t seconds = 0, uint32_t microseconds = 0);
  /// The same with a frame record (header and bytes), numbered here.
  void Feed(_SFrame* frame);
  /// Stops every node.
  void End();
  /// Frames and ticks since Begin.
  uint64_t Frames() const { return m_frames; }
  uint64_t Ticks() const { return m_ticks; }

  InjectingHead& Head() { return m_head; }
  CMultiStkDec* Decoder() const { return m_decoder; }
  /// The decoder's instance of the stack; NULL when it did not load.
  CStk* Stack() const;
  FakeSession& Session() { return m_session; }

 private:
  class DecoderNode;
  class EndNode;
  std::vector<IDataProcessorNode*> Nodes();
  void Tick(const _STimeVal& now);

  FakeSession m_session;
  CMultiStkDec* m_decoder = nullptr;
  std::string m_error;
  InjectingHead m_head;
  std::unique_ptr<DecoderNode> m_decoderNode;
  std::unique_ptr<EndNode> m_end;
  std::vector<IDataProcessorNode*> m_appended;
  std::vector<uint8_t> m_buffer;  // the record Feed(bytes) made, which kind-1 messages point to
  uint64_t m_frames = 0;
  uint64_t m_ticks = 0;
  bool m_ticked = false;  // a tick reference is set
  _STimeVal m_lastTick{0, 0};
};

}  // namespace testing_support
