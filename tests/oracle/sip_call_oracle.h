#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

class ICallIO;

/// The call oracle: tshark's SIP fields of a capture, grouped by Call-ID into the dialogs that the
/// shipped SIP call-trace rules are meant to follow, and the calls of a call store in the same form.
namespace sip_call_oracle {

/// One call as the oracle compares it.
struct CallView {
  std::string callId, from, to, finalResponse, status;
  std::vector<uint64_t> frames;  ///< numbered from 0
  bool operator==(const CallView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CallView& c);

/// tshark's SIP fields of one frame.
struct SipRow {
  uint64_t frame;  ///< numbered from 0
  std::string callId, cseqMethod, method, status, from, to;
};

/// tshark's rows of the SIP frames over UDP and IPv4 of capture; error says why when it fails.
std::vector<SipRow> TsharkSipRows(const std::filesystem::path& capture, std::string& error);

/// The dialogs of tshark's rows, in the order in which the rules end them (the calls still open
/// at the end in the order they began). An INVITE of a Call-ID without an open call begins one;
/// later requests and responses of that Call-ID join it; the first 2xx to its INVITE answers it; a
/// 2xx to a BYE ends it Successful; a 3xx-6xx to its INVITE before an answer ends it Failed; one
/// still open at the end is ForceClosed.
std::vector<CallView> ExpectedCalls(const std::vector<SipRow>& rows);

/// The calls of the store's "SIP" instance, in store order.
std::vector<CallView> StoredCalls(ICallIO& store);

}  // namespace sip_call_oracle
