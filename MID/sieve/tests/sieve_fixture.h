#pragma once

// What the display-filter tests share: a small protocol "Sift" whose fields cover every kind of
// value a condition meets (short and unaligned bit fields, aligned octets, text of node types 16
// and 6, numbers, a signed word, a value over 32 bits), decoded through a stack of its own; the
// shipped stack of the installation tree; and pipeline messages holding a decoded frame.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Nucleus/pipeline.h"
#include "dissector/dirmanager.h"
#include "dissector/protocolmanager.h"
#include "dissector/stkmanager.h"
#include "testing/fake_session.h"
#include "testing/temp_dir.h"

class CDecRes;
class CJEXMessage;
class CMultiStkDec;
struct _CtiNodeInfo;

namespace sieve_fixture {

using Bytes = std::vector<uint8_t>;

/// IE ids of the Sift protocol (protocol 0 of its stack).
namespace sift {
constexpr int32_t kNib = 5;      ///< type 4, 4 bits at bit 0
constexpr int32_t kTwelve = 6;   ///< type 7, 12 bits at bit 4
constexpr int32_t kThree = 7;    ///< type 4, 3 bits at bit 16
constexpr int32_t kWord = 9;     ///< type 12, 16 bits at byte 3
constexpr int32_t kChars = 10;   ///< type 16, 3 bytes at byte 5
constexpr int32_t kText = 11;    ///< type 6, 3 bytes at byte 8
constexpr int32_t kNum = 12;     ///< type 4, 8 bits at byte 11
constexpr int32_t kSigned = 13;  ///< type 5, 32 bits at byte 12
constexpr int32_t kWide = 14;    ///< type 12, 48 bits at byte 16 (more than a number holds)
constexpr int32_t kAbsent = 15;  ///< type 4, never decoded
}  // namespace sift

/// The bytes of a Sift frame.
struct SiftFrame {
  uint8_t nibAndTwelve[2] = {0xAB, 0xCD};
  uint8_t three = 7;
  uint8_t word[2] = {0x0A, 0x1B};
  std::string chars = "abc";
  std::string text = "xyz";
  uint8_t num = 5;
  uint32_t signedWord = 0xFFFFFFFF;
  Bytes Encode() const;
};

/// An installation tree in a temporary folder holding the Sift protocol and "Sift.stk", with a
/// decoder over a session whose stack 0 is Sift.
class SiftTree {
 public:
  SiftTree();
  ~SiftTree();
  SiftTree(const SiftTree&) = delete;
  SiftTree& operator=(const SiftTree&) = delete;

  /// The catalogue node of a Sift IE, as a condition keeps it; NULL when the tree did not load.
  const _CtiNodeInfo* Node(int32_t ieId);
  /// The decode result of a Sift frame (stack index 0), valid until the next Decode; NULL when the
  /// frame cannot be decoded at all.
  CDecRes* Decode(_SFrame* frame);

 private:
  struct Dirs;
  struct Protocols;
  struct Stacks;
  testing_support::TempDir m_dir;
  std::unique_ptr<Dirs> m_dirs;
  std::unique_ptr<Protocols> m_protocols;
  std::unique_ptr<Stacks> m_stacks;
  testing_support::FakeSession m_session;
  CMultiStkDec* m_decoder = nullptr;
};

/// The shipped stack "Ethernet_IP.stk" of the installation tree as stacks 0 and 1 of a session,
/// with a decoder.
class ShippedDecoder {
 public:
  ShippedDecoder();
  ~ShippedDecoder();
  ShippedDecoder(const ShippedDecoder&) = delete;
  ShippedDecoder& operator=(const ShippedDecoder&) = delete;
  bool Ok() const { return m_decoder != nullptr; }
  CDecRes* Decode(_SFrame* frame);

 private:
  testing_support::FakeSession m_session;
  CMultiStkDec* m_decoder = nullptr;
};

/// A pipeline message that owns its frame record: kind 1 (trace) by default, the frame pointing
/// at the record; for kinds 0 and 2 an inner message holds a copy of the record. The test holds
/// one reference of each message for its whole life, so counts can be read after a node ended
/// the message; Send adds the references a chain gets (the wrapper's, and for kind 2 the inner
/// message's that the wrapper owns).
class PipeMessage {
 public:
  PipeMessage(const Bytes& record, CDecRes* result, uint32_t kind = PIPELINE_MSG_TRACE);
  ~PipeMessage();
  PipeMessage(const PipeMessage&) = delete;
  PipeMessage& operator=(const PipeMessage&) = delete;

  /// The wrapper with one more reference, for a node to end.
  CJEXMessage* Send();
  /// The wrapper as it stands (for tests that only ask a set).
  CJEXMessage* Wrapper() { return m_wrapper; }
  CJEXMessage* Inner() { return m_inner; }
  _SFrame* Frame() { return reinterpret_cast<_SFrame*>(m_record.data()); }

 private:
  Bytes m_record;
  uint32_t m_kind;
  CJEXMessage* m_inner = nullptr;  // kinds 0 and 2
  CJEXMessage* m_wrapper;
};

}  // namespace sieve_fixture
