// Decodes arbitrary bytes as a frame through the default stack (Ethernet_802_3 -> IP -> UDP /
// TCP), from the root and from every protocol id, and checks that no decoded value refers to
// bytes outside the frame, and that a decoder whose programs were loaded without fusion gives
// the same whole result.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "dissector/decres.h"
#include "dissector/multistkdec.h"
#include "platform/presence_bits.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/protocols/default_stack.h"
#include "testing/protocols/fusion_pair.h"
#include "testing/xml_startup.h"

namespace {

struct Decoder {
  std::filesystem::path root;
  testing_support::DefaultStackTree* tree = nullptr;
  testing_support::FakeSession session;
  CMultiStkDec* decoder = nullptr;
  testing_support::FusionPair* pair = nullptr;
  std::vector<uint8_t> buffer;

  Decoder() {
    testing_support::StartXml();
    root = std::filesystem::temp_directory_path() / ("talvex_decode_fuzz_" + std::to_string(::getpid()));
    tree = new testing_support::DefaultStackTree(root);
    if (tree->Stack() == nullptr) __builtin_trap();
    session.stacks = {tree->Stack()};
    decoder = CMultiStkDec::CreateInstance(&session, tree->Stacks());
    pair = new testing_support::FusionPair(tree->Stack(), tree->Stacks());
    if (decoder == nullptr || !pair->Ok()) __builtin_trap();
    // The tree's files are read; the stack instances keep what they need.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Decoder& Instance() {
  static Decoder* d = new Decoder();
  return *d;
}

void CheckValues(CDecRes* res, const uint8_t* bytes, uint32_t size) {
  _SDecResRoot* root = res->GetRoot();
  for (uint32_t p = 0; p < root->protocolCount; ++p) {
    _SProtocol_Value* inst = nullptr;
    if (res->GetProtocolValue(p, inst) != 0) continue;
    do {
      for (uint32_t ie = 0; ie < inst->ie_count; ++ie) {
        if (!presence::Test(inst->ie_bits, ie)) continue;
        for (const _SIE_Value* v = inst->slots[ie].first; v != nullptr; v = v->next) {
          if ((v->kind == IE_KIND_BYTES || v->kind == IE_KIND_NAME) && v->data != nullptr &&
              (v->data < bytes || v->data + v->value > bytes + size))
            __builtin_trap();
          if (v->begin_bit > 8ull * size) __builtin_trap();
        }
      }
    } while (CDecRes::GetNextProtocolValue(inst) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Decoder& d = Instance();
  if (size > 65536) size = 65536;
  d.buffer = testing_support::FrameRecord({data, size});
  auto* frame = reinterpret_cast<_SFrame*>(d.buffer.data());
  for (uint16_t first = 0; first <= 5; ++first) {
    frame->firstProtocolId = first;
    CDecRes* res = nullptr;
    const int bits = d.decoder->Decode(frame, res, nullptr);
    if (res != nullptr && bits != -1) CheckValues(res, frame->Data(), uint32_t(size));
    if (!d.pair->Compare(d.buffer).empty()) __builtin_trap();
  }
  return 0;
}
