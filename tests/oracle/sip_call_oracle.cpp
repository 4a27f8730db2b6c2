/*
 * Produces two lists of SIP calls in one form, so that they can be compared: one worked out from
 * tshark's output, the other read from a call store. A capture first becomes one row per frame,
 * and the rows are then replayed in order, with a small state kept for each open Call-ID. The
 * store's side fills the same structure from each call's columns and frame references. Both sides
 * leave the final response empty when there is none, and equality covers the order of the frames
 * as well.
 */
#include "sip_call_oracle.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "correlator/call.h"
#include "correlator/callio.h"
#include "recordstore/recordcolumn.h"
#include "testing/tshark.h"

namespace sip_call_oracle {

namespace fs = std::filesystem;

namespace {

// Empty fields are kept, so "a", two tabs and "b" give three elements. Requests carry no status
// code and responses no method, and the fields after the gap must keep their positions.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (true) {
    const auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

/// A From or To header value without its tag: the address the call's columns show.
std::string Address(const std::string& value) { return value.substr(0, value.find(";tag=")); }

}  // namespace

std::ostream& operator<<(std::ostream& out, const CallView& c) {
  out << "{" << c.callId << " | " << c.from << " | " << c.to << " | final " << c.finalResponse << " | "
      << c.status << " | frames";
  for (uint64_t f : c.frames) out << " " << f;
  return out << "}";
}

std::vector<SipRow> TsharkSipRows(const fs::path& capture, std::string& error) {
  const testing_support::TsharkRun run =
      testing_support::RunTshark({"-r", capture.string(), "-Y", "sip && ip && udp", "-T", "fields",
                                  "-e", "frame.number",   "-e", "sip.Call-ID",      "-e", "sip.CSeq.method",
                                  "-e", "sip.Method",     "-e", "sip.Status-Code",  "-e", "sip.From",
                                  "-e", "sip.To"});
  std::vector<SipRow> rows;
  if (!run.ok) {
    error = run.error;
    return rows;
  }
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> f = SplitTabs(line);
    // A tab inside a header value would shift the fields, so the whole result is dropped instead
    // of returning misread rows.
    if (f.size() != 7) {
      error = "a row of " + std::to_string(f.size()) + " fields: " + line;
      return {};
    }
    // tshark numbers frames from 1, the views from 0. The remaining fields follow the order of the
    // -e options, which must match the member order of SipRow.
    rows.push_back({std::stoull(f[0]) - 1, f[1], f[2], f[3], f[4], f[5], f[6]});
  }
  return rows;
}

std::vector<CallView> ExpectedCalls(const std::vector<SipRow>& rows) {
  struct Open {
    CallView view;
    bool answered = false;
  };
  std::vector<CallView> ended;
  std::vector<Open> open;
  auto find = [&](const std::string& id) {
    for (auto it = open.begin(); it != open.end(); ++it)
      if (it->view.callId == id) return it;
    return open.end();
  };
  // Only requests are held to this list; a response joins its open call whatever its method.
  // INVITE is included because a repeated one inside an open call joins it.
  const std::vector<std::string> joining = {"INVITE", "ACK", "BYE", "CANCEL", "PRACK", "INFO", "UPDATE"};
  for (const SipRow& r : rows) {
    auto call = find(r.callId);
    if (r.method == "INVITE" && call == open.end()) {
      open.push_back({{r.callId, Address(r.from), Address(r.to), "", "Active", {r.frame}}});
      continue;
    }
    if (call == open.end()) continue;
    const bool request = !r.method.empty();
    if (request && std::find(joining.begin(), joining.end(), r.method) == joining.end()) continue;
    // Added before the outcome is judged, so the response that ends a call is among its frames.
    call->view.frames.push_back(r.frame);
    if (request) continue;
    const int code = std::stoi(r.status);
    std::string end;
    // Provisional codes such as 180 change nothing. Once answered, a refused re-INVITE, say with
    // 488, neither fails the call nor replaces its final response.
    if (r.cseqMethod == "INVITE" && !call->answered && code >= 200) {
      call->view.finalResponse = r.status;
      if (code < 300)
        call->answered = true;
      else
        end = "Failed";
    } else if (r.cseqMethod == "BYE" && code >= 200 && code < 300) {
      end = "Successful";
    }
    if (!end.empty()) {
      call->view.status = end;
      ended.push_back(call->view);
      // The view has been copied by now. With the call gone, the ACK of a failed INVITE finds
      // nothing to join and is skipped, while a new INVITE with the same Call-ID begins another
      // call.
      open.erase(call);
    }
  }
  for (Open& o : open) {
    o.view.status = "ForceClosed";
    ended.push_back(o.view);
  }
  return ended;
}

std::vector<CallView> StoredCalls(ICallIO& store) {
  std::vector<CallView> calls;
  const uint64_t count = store.GetCallCount("SIP");
  for (uint32_t i = 0; i < count; ++i) {
    ICall* call = store.GetCall("SIP", i);
    if (call == nullptr) break;
    std::map<std::string, std::string> texts;
    call->GetColumnTexts(texts);
    // The final response's code is the column's number; its text is the code's name.
    std::map<std::string, CAppRecordColumn*> columns;
    call->GetRecordColumns(columns);
    // Indexing the map yields a null pointer for a missing column, hence the test before use.
    const CAppRecordColumn* final = columns["Final Response"];
    const std::string code = final && final->IsPresent() ? std::to_string(final->GetValue().i64) : "";
    CallView view{texts["Call-ID"], texts["From"], texts["To"], code, texts["Call Status"], {}};
    for (uint32_t f = 0; f < call->GetFrameCount(); ++f) {
      uint32_t number[2] = {};
      char flag = 0;
      call->GetFrameRef(f, number, &flag);
      // number[1] holds the upper 32 bits: {5, 1} gives 4294967301. The cast must come before the
      // shift, which would be undefined on a 32-bit value.
      view.frames.push_back(uint64_t(number[1]) << 32 | number[0]);
    }
    calls.push_back(view);
  }
  return calls;
}

}  // namespace sip_call_oracle
