/*
 * Decodes the same record with two decoders over one stack, the first created before program
 * fusion is switched off and the second while it is off, and reports both digests when they
 * differ. An empty answer means that they agree, or that the record is too short to hold a header.
 */
#include "testing/protocols/fusion_pair.h"

#include "Nucleus/frame.h"
#include "dissector/cpu.h"
#include "dissector/multistkdec.h"
#include "testing/protocols/decode_digest.h"

namespace testing_support {

namespace {

CMultiStkDec* MakeDecoder(SessionInterface* session, CStkManager* catalogue) {
  return catalogue != nullptr ? CMultiStkDec::CreateInstance(session, catalogue)
                              : CMultiStkDec::CreateInstance(session);
}

}  // namespace

FusionPair::FusionPair(CStk* stack, CStkManager* catalogue) {
  if (stack == nullptr) return;
  session_.stacks = {stack};
  fused_ = MakeDecoder(&session_, catalogue);
  // The switch belongs to the class, not to one decoder, so it goes back on as soon as the second
  // decoder exists.
  CDinProgram::SetFusion(false);
  plain_ = MakeDecoder(&session_, catalogue);
  CDinProgram::SetFusion(true);
}

FusionPair::~FusionPair() {
  if (fused_ != nullptr) fused_->Delete();
  if (plain_ != nullptr) plain_->Delete();
}

std::string FusionPair::Compare(std::span<const uint8_t> record) {
  if (record.size() < sizeof(_SFrame)) return {};
  auto decode = [&](CMultiStkDec* decoder) {
    // Each decoder gets a fresh copy, so nothing the first one writes into the frame reaches the
    // second.
    copy_.assign(record.begin(), record.end());
    auto* frame = reinterpret_cast<_SFrame*>(copy_.data());
    CDecRes* res = nullptr;
    const int bits = decoder->Decode(frame, res, nullptr);
    return "decode " + std::to_string(bits) + "\n" +
           DecodeDigest(res, {copy_.data() + sizeof(_SFrame), copy_.size() - sizeof(_SFrame)});
  };
  last_ = decode(fused_);
  std::string plain = decode(plain_);
  if (plain == last_) return {};
  return "fused:\n" + last_ + "plain:\n" + plain;
}

}  // namespace testing_support
