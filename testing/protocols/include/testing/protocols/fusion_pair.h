#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "testing/fake_session.h"

class CMultiStkDec;
class CStk;
class CStkManager;

namespace testing_support {

/// Two stack decoders of the same stack: one with its programs loaded as the machine runs them
/// (fused steps), one with fusion switched off (every instruction a step of its own), to prove
/// the fused steps equal to plain execution.
class FusionPair {
 public:
  /// stack: the session's stack; catalogue: where the decoders instance it (NULL: the
  /// process-wide one). Leaves the fusion switch on.
  FusionPair(CStk* stack, CStkManager* catalogue);
  ~FusionPair();
  FusionPair(const FusionPair&) = delete;
  FusionPair& operator=(const FusionPair&) = delete;

  bool Ok() const { return fused_ != nullptr && plain_ != nullptr; }

  /// Decodes the frame record with both decoders, each on a copy of its own; "" when the result
  /// bits and the whole results (DecodeDigest) are the same, else both, one after the other.
  std::string Compare(std::span<const uint8_t> record);
  /// The digest of the fused decode Compare made last.
  const std::string& LastDigest() const { return last_; }

 private:
  FakeSession session_;
  CMultiStkDec* fused_ = nullptr;
  CMultiStkDec* plain_ = nullptr;
  std::vector<uint8_t> copy_;
  std::string last_;
};

}  // namespace testing_support
