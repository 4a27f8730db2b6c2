#pragma once

#include <array>
#include <cstdint>

#include "datagram_table.h"
#include "dissector/decappcfg.h"
#include "dissector/reassemble.h"

class IDataProcessorNode;

/// The IP fragment reassembly module's object, bound to one protocol of type reasm of one stack
/// instance. It reads each fragment's IP fields from the decode result by the IEs that
/// "defrag.conf" names, collects the fragments of each datagram and, when one is whole, hands a
/// new frame holding it to the first node of the calling node's chain, which decodes it from the
/// IP protocol up. Only decodes that name a calling pipeline node reassemble. One stack instance
/// serves one decoder thread, so the object takes no locks.
class CIPReassemble final : public IDecReassemble {
 public:
  /// The unique IE names the module asks "defrag.conf" for, in table order.
  enum IeIndex {
    kFragmentOffset,  ///< "ip_fragment_offset": in units of 8 bytes, as the header carries it
    kMoreFragments,   ///< "ip_mf"
    kIdentifier,      ///< "ip_identifier"
    kPacket,          ///< "ip_packet": its first bit is the first bit of the IP header
    kTtl,             ///< "ip_ttl" (resolved, not used)
    kSource,          ///< "ip_src_addr"
    kDestination,     ///< "ip_dest_addr"
    kProtocol,        ///< "ip_protocol"
    kTotalLength,     ///< "ip_total_len": bytes, header included
    kHeaderLength,    ///< "ip_header_len": in 32-bit words
    kIeCount
  };
  static constexpr const char* kIeNames[kIeCount] = {
      "ip_fragment_offset", "ip_mf",        "ip_identifier", "ip_packet",    "ip_ttl",
      "ip_src_addr",        "ip_dest_addr", "ip_protocol",   "ip_total_len", "ip_header_len"};

  CIPReassemble() = default;
  CIPReassemble(const CIPReassemble&) = delete;
  CIPReassemble& operator=(const CIPReassemble&) = delete;

  /// No class id: 0, nothing given.
  int GetId(uint64_t* id, uint32_t* instance) override;
  /// No sub-interface: outputs cleared, -1.
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override;
  /// Unregisters from the chain head it last registered with, which must still stand (the engine
  /// never releases an object it bound), and destroys the object.
  void Release() override;
  /// Resolves the IE table from "defrag.conf" against stack; 0, or -1 when it does not resolve.
  int Init(CStk* stack, CProtocol* parent) override;
  /// Handles one fragment (see the class comment); always 0.
  int Decode(CDecCtxt* ctxt) override;
  uint64_t GetReservedValue() override { return 0; }
  const char* GetReassembleName() override { return m_longName; }
  const char* GetReassembleShortName() override { return m_shortName; }
  /// Drops the incomplete datagrams inactive for 30 s or more at now; 0.
  int tickCallback(const _STimeVal& now) override;

  /// The datagrams being collected.
  const DatagramTable& Table() const { return m_table; }

 private:
  class Injector;
  ~CIPReassemble();
  /// The fragment the decode in ctxt holds; false when it lacks a field or its bytes.
  bool ReadFragment(const CDecCtxt& ctxt, Fragment& out) const;
  /// The IE's value as a number; false when absent or cut short.
  bool Number(const CDecCtxt& ctxt, IeIndex ie, uint32_t& out) const;

  char m_longName[64] = "IP reassemble";
  char m_shortName[64] = "Defrag";
  IDataProcessorNode* m_registered = nullptr;  // chain head of the latest decode, registered with
  std::array<_DecAppCfgIeInfo, kIeCount> m_ies{};
  bool m_ready = false;  // Init resolved m_ies
  DatagramTable m_table;
};
