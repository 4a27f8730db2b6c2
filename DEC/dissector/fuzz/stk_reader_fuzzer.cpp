/*
 * Drives CStkXmlWrapper through parse, link check, write and second parse, aborting on any broken
 * promise. One wrapper serves both parses, and the number of protocols found by consecutive ids
 * links them: it predicts what the second parse must return.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dissector/stkxml.h"
#include "fuzz_file.h"
#include "testing/xml_startup.h"

// Reads arbitrary bytes as a stack file, checks the links of what was read, writes the reduced
// form and reads that again: it must hold exactly the protocols written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::StartXml();
  static FuzzFile input("stk-in");
  static FuzzFile output("stk-out");
  input.Set(data, size);

  CStkXmlWrapper* wrapper = CStkXmlWrapper::CreateInstance(1024, 0x4000);
  if (!wrapper) std::abort();
  _SXmlProtocolNode* root = nullptr;
  unsigned long count = 0;
  _SXmlProtocolNode* records = nullptr;
  if (wrapper->ParseFile(input.path(), root, count, records) != 0) {
    if (root || count || records) std::abort();  // a failed parse hands out nothing
    wrapper->DeleteInstance();
    return 0;
  }

  // The root must lie inside the record array and be no other protocol's successor.
  if (!root || root < records || root >= records + count || root->referenced) std::abort();
  // Being volatile, the sink keeps the strlen calls from being optimised away, so each text really
  // is read up to its terminator.
  volatile size_t sink = 0;
  for (unsigned long i = 0; i < count; ++i) {
    const _SXmlProtocolNode& p = records[i];
    if (p.type >= kProtocolTypeCount) std::abort();
    sink = sink + std::strlen(p.name);
    for (uint32_t j = 0; j < p.nextProtocolNum; ++j) {
      const _SXmlNextProtocolNode& n = p.nextProtocols[j];
      // The range test comes first, so a stray target pointer is never dereferenced.
      if (n.target < records || n.target >= records + count || !n.target->referenced) std::abort();
      if (n.target->pid != n.pid || std::strcmp(n.target->name, n.name) != 0) std::abort();
      for (uint32_t k = 0; k < n.conditionNum; ++k) {
        if (n.conditions[k].alg >= kConditionTypeCount) std::abort();
        sink = sink + std::strlen(n.conditions[k].ieName) + std::strlen(n.conditions[k].values);
      }
    }
  }

  // Counts ids from 0 up to the first one not found: with 0 and 1 present and 2 absent, written is
  // 2. The bound ends the loop at count + 1, which the next check rejects.
  unsigned long written = 0;
  while (written <= count && CStkXmlWrapper::GetXmlProtocolNodeByPid(root, static_cast<uint32_t>(written)))
    ++written;
  if (written > count) std::abort();
  if (wrapper->WriteFile(output.path(), root) != 0) std::abort();

  _SXmlProtocolNode* again = nullptr;
  unsigned long againCount = 0;
  _SXmlProtocolNode* againRecords = nullptr;
  int reread = wrapper->ParseFile(output.path(), again, againCount, againRecords);
  // Without a protocol 0 nothing counts as written, and the second parse must then fail with -1.
  if (written == 0 ? reread != -1 : (reread != 0 || againCount != written)) std::abort();
  wrapper->DeleteInstance();
  return 0;
}
