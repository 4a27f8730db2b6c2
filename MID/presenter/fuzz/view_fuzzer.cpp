// Arbitrary bytes as a frame: its overview row and message tree through the shipped stack (or the
// test stack when the shipped one is not in the installation tree), and every display form of the
// formatter over value ranges taken from the bytes. Nothing may read outside the frame.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "dissector/stkmanager.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/trcfile.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/protocols/default_stack.h"
#include "testing/xml_startup.h"

namespace {

// One frame, handed out as the session trace hands out frames.
class OneFrame : public CTrcFileReaderInterface {
 public:
  virtual ~OneFrame() = default;
  std::vector<uint8_t> frame;
  int GetFirstFrame(_SFrame** f) override { return GetFrame(0, f); }
  int GetNextFrame(_SFrame** f) override {
    *f = nullptr;
    return -1;
  }
  int GetFrame(uint64_t n, _SFrame** f) override {
    *f = n == 0 && !frame.empty() ? reinterpret_cast<_SFrame*>(frame.data()) : nullptr;
    return *f != nullptr ? 0 : -1;
  }
  int GetLastFrame(_SFrame** f) override {
    *f = nullptr;
    return -1;
  }
  uint64_t GetTotalFrameNumber() override { return frame.empty() ? 0 : 1; }
};

struct Viewer {
  std::filesystem::path root;
  testing_support::DefaultStackTree* tree = nullptr;
  testing_support::FakeSession session;
  OneFrame source;
  CDecViewBuilder* builder = nullptr;

  Viewer() {
    testing_support::StartXml();
    CStkManager* stacks = CStkManager::CreateInstance();
    CStk* stack = stacks->GetStkByName("Ethernet_IP.stk", false);
    if (stack == nullptr) {
      root = std::filesystem::temp_directory_path() / ("talvex_view_fuzz_" + std::to_string(::getpid()));
      tree = new testing_support::DefaultStackTree(root);
      stack = tree->Stack();
      stacks = tree->Stacks();
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
    if (stack == nullptr) __builtin_trap();
    session.stacks = {stack};
    builder = CDecViewBuilder::CreateInstance(&session, &source, CDecViewBuilder::kSessionTreeNodes,
                                              CDecViewBuilder::kSessionTreeTextBytes,
                                              CDecViewBuilder::kSessionRowBytes, stacks);
    if (builder == nullptr) __builtin_trap();
    std::vector<_SMoColumn*>* mo = nullptr;
    std::vector<_SMtColumn*>* mt = nullptr;
    builder->GetMtMoColumnInfoRef(mo, mt);
    for (_SMtColumn* c : *mt) c->shown = 1;
  }
};

Viewer& Instance() {
  static Viewer* v = new Viewer();
  return *v;
}

void Walk(const _SMtNodeInfo& node, int depth) {
  if (depth > 1000) __builtin_trap();
  if (node.text != nullptr && std::strlen(node.text) > 70000) __builtin_trap();
  for (int32_t i = 0; i < node.columnCount; ++i)
    if (node.columnTexts[i] != nullptr && std::strlen(node.columnTexts[i]) >= 128) __builtin_trap();
  for (int32_t i = 0; i < node.childCount; ++i) Walk(node.children[i], depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  Viewer& v = Instance();
  v.source.frame = testing_support::FrameRecord({data, size});

  _SMoColumnInfo* row = nullptr;
  if (v.builder->GetMoViewInfo(0, row) != 0) __builtin_trap();
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  if (v.builder->GetMtMdViewInfo(0, root, dump) != 0) __builtin_trap();
  if (dump->length != size || (size != 0 && std::memcmp(dump->bytes, data, size) != 0)) __builtin_trap();
  Walk(*root, 0);

  // Every form over a value range chosen by the first bytes, in a buffer size they choose, with
  // compression pointers counted from the first protocol of the decode.
  if (size < 6) return 0;
  _SIE_Value value{};
  value.begin_bit = (uint32_t(data[0]) << 8 | data[1]) % (8 * uint32_t(size) + 16);
  value.end_bit = value.begin_bit + (uint32_t(data[2]) << 8 | data[3]);
  value.value = uint32_t(data[4]) * 0x01010101u;
  const int room = 1 + data[5];
  char out[257];
  for (uint8_t type = 0; type <= 21; ++type) {
    _CtiNodeInfo node{};
    node.nodeType = type;
    node.refTypeId = CTI_NO_ID;
    CDecViewBuilder::FormatMtMoColumnIeValue(&node, &value, out, room, dump->bytes, 0,
                                             v.builder->GetCurrentDecRes(), dump->length);
    if (std::strlen(out) >= size_t(room)) __builtin_trap();
    CDecViewBuilder::FormatMtMoColumnIeValue(&node, &value, out, room, dump->bytes, unsigned(-1), nullptr,
                                             dump->length);
    if (std::strlen(out) >= size_t(room)) __builtin_trap();
  }
  v.builder->FormatBinForIeValue(&value, out, room);
  if (std::strlen(out) > 20) __builtin_trap();
  return 0;
}
