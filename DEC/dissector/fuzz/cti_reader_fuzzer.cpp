#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dissector/ctifile.h"
#include "fuzz_file.h"

// Reads arbitrary bytes as a catalogue, walks what was read through every lookup, and writes it
// again: a file the writer makes from a read catalogue must read back whenever it has entries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile input("cti-in");
  static FuzzFile output("cti-out");
  input.Set(data, size);

  CCtiFile* file = CCtiFile::CreateInstance();
  if (!file->ReadFile(input.path())) {
    if (file->FindNodeByID(0) || file->GetMsgTypeCtiNode()) std::abort();  // a failed read keeps nothing
    file->Delete();
    return 0;
  }

  _CTI_FILE_HDR_Struct* header = nullptr;
  if (file->FetchFileHeader(input.path(), header) != 0) std::abort();
  std::vector<_CtiNodeInfo*> index(header->nodeCount);
  bool anyEntry = false;
  for (uint32_t id = 0; id <= header->nodeCount; ++id) {
    _CtiNodeInfo* node = file->FindNodeByID(id);
    if (id == header->nodeCount) {
      if (node) std::abort();
      break;
    }
    index[id] = node;
    if (node && id < CTI_NO_ID) anyEntry = true;
    if (!node) continue;
    // Touch every field and sub-member so that a bad pointer shows under the sanitizers.
    volatile size_t sink = 0;
    for (const char* s : {node->comments, node->identifier, node->internalUniqueName, node->valueString})
      for (; s && *s; ++s) sink = sink + size_t(*s);
    for (uint32_t i = 0; i < node->subMemberCount; ++i) sink = sink + node->subMembers[i].value;
    if (node->internalUniqueName && *node->internalUniqueName &&
        file->GetIeIdByIdentifier(node->internalUniqueName) == 0xFFFFFFFF && node->id != 0 &&
        node->id != CTI_NO_ID)
      std::abort();  // every named node with an id is found under its name
    (void)file->FindComments(id, int32_t(node->value));
  }
  if (const auto* types = file->GetMsgTypeCtiNode())
    for (const _CtiNodeInfo* n : *types)
      if (!n->internalUniqueName) std::abort();

  _CtiInputInfo info{};
  info.header = header;
  file->GetRootNodeInfo(info.root);
  info.index = index.empty() ? nullptr : index.data();
  if (!file->WriteFile(output.path(), &info)) std::abort();
  CCtiFile* again = CCtiFile::CreateInstance();
  if (again->ReadFile(output.path()) != anyEntry) std::abort();
  again->Delete();
  file->Delete();
  return 0;
}
