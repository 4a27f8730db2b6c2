// Reads arbitrary bytes as the IE selection file of the IP reassembly module and resolves it
// against the default stack: a call that succeeds must have filled every record with terminated
// texts and the id of a protocol that has a catalogue.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dissector/decappcfg.h"
#include "dissector/stk.h"
#include "testing/protocols/default_stack.h"
#include "testing/xml_startup.h"

namespace {

const char* const kNames[] = {
    "ip_fragment_offset", "ip_mf",        "ip_identifier", "ip_packet",    "ip_ttl",
    "ip_src_addr",        "ip_dest_addr", "ip_protocol",   "ip_total_len", "ip_header_len"};

struct Setup {
  std::filesystem::path root;
  testing_support::DefaultStackTree* tree = nullptr;
  CStk* stack = nullptr;

  Setup() {
    testing_support::StartXml();
    root = std::filesystem::temp_directory_path() / ("talvex_decappcfg_fuzz_" + std::to_string(::getpid()));
    tree = new testing_support::DefaultStackTree(root);
    stack = tree->Stack();
    if (!stack) __builtin_trap();
    // The lambda captures nothing, as atexit requires, so it finds the directory through
    // Instance(). That still works at exit because the Setup is never deleted.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Instance().root, ec);
    });
  }
  static Setup& Instance() {
    static Setup* setup = new Setup();
    return *setup;
  }
};

// Taking the array by reference keeps its size, so the search covers exactly 64 bytes and cannot
// run past a field that lacks a terminator.
bool Terminated(const char (&field)[64]) { return std::memchr(field, '\0', sizeof field) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = Setup::Instance();
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the parse below opens the file. Truncation drops the tail of a longer earlier input.
  std::ofstream(s.root / "conf" / "fuzz.conf", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  // Zeroed for each input, so a text the parse leaves untouched still counts as terminated. The
  // map points into this array, which is why the checks can read the results here.
  _DecAppCfgIeInfo records[std::size(kNames)] = {};
  std::map<std::string, _DecAppCfgIeInfo*> map;
  for (size_t i = 0; i < std::size(kNames); ++i) {
    std::strcpy(records[i].uniqueIeName, kNames[i]);
    map[kNames[i]] = &records[i];
  }
  int result = s.stack->ParseDecAppIeCfgFile("fuzz.conf", map);
  // Tested before the result is looked at: even a failed parse must not leave an unterminated text
  // behind.
  for (const _DecAppCfgIeInfo& r : records)
    if (!Terminated(r.protocolName) || !Terminated(r.ieName)) __builtin_trap();
  if (result != 0) return 0;
  for (const _DecAppCfgIeInfo& r : records) {
    CProtocol* protocol = s.stack->GetProtocolById(r.protocolId);
    if (!protocol || !protocol->GetCtiFile() || std::strcmp(protocol->GetProtocolName(), r.protocolName) != 0)
      __builtin_trap();
  }
  return 0;
}
