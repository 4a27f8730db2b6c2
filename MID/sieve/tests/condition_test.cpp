// One table of conditions: every comparison against every kind of value (numbers, text of the
// byte-compared node types, text that the view builder formats, octets aligned and not), with the
// listed values as numbers, strings or octets, over frames of a small protocol of our own and of
// the shipped stack.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/protocolmanager.h"
#include "exports.h"
#include "sieve/filter.h"
#include "sieve/jexfilter.h"
#include "sieve_fixture.h"
#include "testing/delete_with.h"
#include "testing/frame_record.h"
#include "testing/gtest/xml_environment.h"
#include "testing/protocols/default_stack.h"

namespace {

using namespace sieve_fixture;
using testing_support::Owned;

/// A condition in plain values.
struct Condition {
  // The defaults let a row say only what matters: {.ie = kThree, .longs = {7}} means the IE equals
  // 7 in protocol 0 of stack 0. Designated initialisers have to follow the order of these fields.
  int32_t ie = 0;
  int32_t alg = FLT_ALG_EQ;
  // The filter takes one of the three lists: the numbers when the value is a number, else the
  // octets, else the strings. Several rows fill two lists to test this choice.
  std::vector<int32_t> longs = {};
  std::vector<std::string> strings = {};
  std::vector<Bytes> octets = {};
  // Bounds of FLT_ALG_RANGE, both included; other comparisons ignore them, and a range ignores the
  // lists.
  int32_t from = 0;
  int32_t to = 0;
  // The position of the protocol in the stack, which finds the value in the decode result;
  // protocolName only finds the catalogue when strings are compared and no node is kept.
  int32_t protocol = 0;
  std::string protocolName = "Sift";
  int32_t stack = 0;
  /// The Sift tree's catalogue node is handed to the condition, as a condition keeps it once
  /// looked up (the process-wide catalogue has no Sift); false leaves the lookup to the filter.
  bool keepNode = true;
};

// Copies a condition into a filter element. The type has to be FLT_TYPE_IE, because the filter
// skips elements of other types and would then pass every message.
void Fill(CMidFltElement& e, const Condition& c, const _CtiNodeInfo* node) {
  e.flt_type = FLT_TYPE_IE;
  e.stk_id = c.stack;
  e.protocol_id = c.protocol;
  e.ie_id = c.ie;
  e.flt_alg = c.alg;
  e.protocol_name = c.protocolName;
  e.value_from = c.from;
  e.value_to = c.to;
  e.value_long.assign(c.longs.begin(), c.longs.end());
  e.value_string.assign(c.strings.begin(), c.strings.end());
  // The octets are appended while the other lists are replaced, so e has to be a new element.
  for (const Bytes& b : c.octets) e.value_oct.emplace_back(b.data(), int(b.size()));
  e.cti_node = node;
}

/// Whether a set holding one enabled filter with the condition lets the message pass.
bool Holds(const Condition& c, CJEXMessage* msg, const _CtiNodeInfo* node) {
  // Each call makes its own set, so no looked-up node or other state carries over between cases.
  // Nothing enables the filter here: the rows that expect false rely on a new filter being
  // enabled, since a disabled one passes every message.
  Owned<IJex_Filter> set(CreateJexFilter());
  EXPECT_EQ(set->CreateOneFilter("f"), 0);
  Fill(*set->CreateOneFilterElement("f"), c, node);
  return set->ProcessFrame(msg);
}

// One row of the table below: the text a failure prints, the condition, the expected result, and
// the frame with the stack index it carries. The last two have defaults, so a row that sets only
// the stack index still needs {} for the frame.
struct SiftCase {
  const char* shows;
  Condition condition;
  bool holds;
  SiftFrame frame = {};
  uint16_t frameStack = 0;
};

using namespace sift;

// In the default frame the rows count on 7 in kThree, 5 in kNum, all 32 bits set in kSigned, abc
// in kChars, xyz in kText and the bytes 0A 1B in kWord. Two orders meet here: byte comparison puts
// the shorter value first, so abc is greater than zz (3 bytes against 2), while formatted text
// goes through strcmp, so 5 is greater than 10 because the character 5 comes after 1. For != one
// differing listed value is enough, so 7 against 7 and 8 holds.
const SiftCase kSiftCases[] = {
    // Numbers, compared signed with each listed number.
    {"> 5 holds for the 3-bit value 7", {.ie = kThree, .alg = FLT_ALG_GT, .longs = {5}}, true},
    {"> 7 does not hold for 7", {.ie = kThree, .alg = FLT_ALG_GT, .longs = {7}}, false},
    {">= 7 holds for 7", {.ie = kThree, .alg = FLT_ALG_GE, .longs = {7}}, true},
    {"< 7 fails for 7", {.ie = kThree, .alg = FLT_ALG_LT, .longs = {7}}, false},
    {"<= 7 holds for 7", {.ie = kThree, .alg = FLT_ALG_LE, .longs = {7}}, true},
    {"= holds when any listed number matches", {.ie = kThree, .longs = {1, 7, 9}}, true},
    {"= fails when none matches", {.ie = kThree, .longs = {1, 9}}, false},
    {"!= holds when one listed number differs", {.ie = kThree, .alg = FLT_ALG_NE, .longs = {7, 8}}, true},
    {"!= fails for the value itself", {.ie = kThree, .alg = FLT_ALG_NE, .longs = {7}}, false},
    {"a 32-bit value of all ones is -1, below 0", {.ie = kSigned, .alg = FLT_ALG_LT, .longs = {0}}, true},
    {"listed numbers are signed too", {.ie = kSigned, .longs = {-1}}, true},
    {"no listed value never holds", {.ie = kThree, .alg = FLT_ALG_EQ}, false},
    {"an unknown comparison never holds", {.ie = kThree, .alg = 8, .longs = {7}}, false},
    {"a negative comparison never holds", {.ie = kThree, .alg = -1, .longs = {7}}, false},
    // from..to: numbers only, bounds included, signed.
    {"from..to holds at the lower bound",
     {.ie = kNum, .alg = FLT_ALG_RANGE, .from = 10, .to = 20},
     true,
     {.num = 10}},
    {"from..to holds inside", {.ie = kNum, .alg = FLT_ALG_RANGE, .from = 10, .to = 20}, true, {.num = 15}},
    {"from..to holds at the upper bound",
     {.ie = kNum, .alg = FLT_ALG_RANGE, .from = 10, .to = 20},
     true,
     {.num = 20}},
    {"from..to fails below", {.ie = kNum, .alg = FLT_ALG_RANGE, .from = 10, .to = 20}, false, {.num = 9}},
    {"from..to fails above", {.ie = kNum, .alg = FLT_ALG_RANGE, .from = 10, .to = 20}, false, {.num = 21}},
    {"from..to is signed", {.ie = kSigned, .alg = FLT_ALG_RANGE, .from = -5, .to = 5}, true},
    {"from..to ignores the lists",
     {.ie = kNum, .alg = FLT_ALG_RANGE, .longs = {5}, .from = 6, .to = 7},
     false},
    {"from..to fails for a value wider than a number",
     {.ie = kWide, .alg = FLT_ALG_RANGE, .from = INT32_MIN, .to = INT32_MAX},
     false},
    // is present.
    {"is present holds for a decoded IE", {.ie = kThree, .alg = FLT_ALG_PRESENT}, true},
    {"is present fails for an IE the frame lacks", {.ie = kAbsent, .alg = FLT_ALG_PRESENT}, false},
    {"every comparison fails for an IE the frame lacks",
     {.ie = kAbsent, .alg = FLT_ALG_NE, .longs = {1}},
     false},
    {"an IE id beyond the protocol's fails", {.ie = 4000, .alg = FLT_ALG_PRESENT}, false},
    {"a protocol id beyond the stack's fails", {.ie = kThree, .alg = FLT_ALG_PRESENT, .protocol = 3}, false},
    {"a negative IE id fails", {.ie = -1, .alg = FLT_ALG_PRESENT}, false},
    // A condition speaks of its own stack only: the ids mean nothing in another.
    {"a condition of stack 1 fails on a frame of stack 0",
     {.ie = kThree, .alg = FLT_ALG_PRESENT, .stack = 1},
     false},
    {"a condition of stack 1 holds on a frame of stack 1",
     {.ie = kThree, .alg = FLT_ALG_PRESENT, .stack = 1},
     true,
     {},
     1},
    // Strings on node types 16 and 6: the value's bytes, length first, then bytewise.
    {"type 16: = abc holds for the bytes abc", {.ie = kChars, .strings = {"abc"}}, true},
    {"type 16: > abc holds for the bytes abd",
     {.ie = kChars, .alg = FLT_ALG_GT, .strings = {"abc"}},
     true,
     {.chars = "abd"}},
    {"type 16: = abc fails for the bytes abd", {.ie = kChars, .strings = {"abc"}}, false, {.chars = "abd"}},
    {"type 16: length first: abc is greater than zz",
     {.ie = kChars, .alg = FLT_ALG_GT, .strings = {"zz"}},
     true},
    {"type 16: length first: abc is less than aaaa",
     {.ie = kChars, .alg = FLT_ALG_LT, .strings = {"aaaa"}},
     true},
    {"type 16: bytes compare unsigned", {.ie = kChars, .alg = FLT_ALG_LT, .strings = {"ab\xE9"}}, true},
    {"type 16: any listed string may hold", {.ie = kChars, .strings = {"x", "abc"}}, true},
    {"type 6: the text's bytes", {.ie = kText, .strings = {"xyz"}}, true},
    {"type 6: != another text", {.ie = kText, .alg = FLT_ALG_NE, .strings = {"xyy"}}, true},
    // Strings on other node types: the formatted text, in C string order.
    {"type 4: the number 5 formats as the text 5", {.ie = kNum, .strings = {"5"}}, true},
    {"type 4: text order, not number order: 5 > 10",
     {.ie = kNum, .alg = FLT_ALG_GT, .strings = {"10"}},
     true},
    {"type 5: -1 formats signed", {.ie = kSigned, .strings = {"-1"}}, true},
    {"type 12: hexadecimal bytes", {.ie = kWord, .strings = {"0A-1B"}}, true},
    {"numbers are compared as text when no number is listed", {.ie = kThree, .strings = {"7"}}, true},
    {"a string condition without its catalogue never holds",
     {.ie = kChars, .strings = {"abc"}, .protocolName = "NoSuch", .keepNode = false},
     false},
    {"a string condition of an IE its catalogue lacks never holds",
     {.ie = kChars, .strings = {"abc"}, .protocolName = "Sift", .keepNode = false},
     false},
    // Octets: aligned values as their bytes, others shifted to bit 0; length first, then bytes.
    {"octets: = 0A 1B holds for the aligned bytes 0A 1B", {.ie = kWord, .octets = {{0x0A, 0x1B}}}, true},
    {"octets: three bytes are greater than any two-byte value",
     {.ie = kWord, .alg = FLT_ALG_LT, .octets = {{0x00, 0x00, 0x00}}},
     true},
    {"octets: one byte is smaller than any two-byte value",
     {.ie = kWord, .alg = FLT_ALG_GT, .octets = {{0xFF}}},
     true},
    {"octets: bytes compare unsigned", {.ie = kWord, .alg = FLT_ALG_LT, .octets = {{0x0A, 0x80}}}, true},
    {"octets: 12 bits at bit 4 of AB CD are BC D0", {.ie = kTwelve, .octets = {{0xBC, 0xD0}}}, true},
    {"octets: the unused low bits are 0", {.ie = kTwelve, .octets = {{0xBC, 0xDD}}}, false},
    {"octets: 3 bits 111 are the byte E0", {.ie = kThree, .octets = {{0xE0}}}, true},
    {"octets: a value wider than a number", {.ie = kWide, .octets = {{1, 2, 3, 4, 5, 6}}}, true},
    {"octets need no catalogue",
     {.ie = kWord, .octets = {{0x0A, 0x1B}}, .protocolName = "NoSuch", .keepNode = false},
     true},
    // Which list is compared: numbers for a number, else octets when there are any, else strings.
    {"a number with listed numbers ignores the octets",
     {.ie = kThree, .longs = {7}, .octets = {{0x00}}},
     true},
    {"a wide value is no number: its octets are compared",
     {.ie = kWide, .longs = {0}, .octets = {{1, 2, 3, 4, 5, 6}}},
     true},
    {"octets are compared instead of strings", {.ie = kWord, .strings = {"0A1B"}, .octets = {{0x00}}}, false},
};

// Holds the small Sift protocol for the tests below. gtest makes a new fixture object for each
// test, so none sees decode results of another.
class SiftConditions : public ::testing::Test {
 protected:
  SiftTree tree;
};

// For each row this builds and decodes the frame, wraps record and result in a pipeline message
// and runs one condition over it. The frame exists twice, because the stack index under test must
// reach the filter but not the decoder.
TEST_F(SiftConditions, EachCaseHoldsAsTheTableSays) {
  for (const SiftCase& c : kSiftCases) {
    testing_support::FrameFields fields;
    fields.stackIndex = c.frameStack;
    Bytes record = testing_support::FrameRecord(c.frame.Encode(), fields);
    // Every frame decodes with the Sift stack, whatever stack index it carries.
    Bytes asStack0 = record;
    // Only the copy is changed; record keeps c.frameStack and is what the message is made from.
    // The rows for stack 1 thus decode like the others, and their outcome depends on the filter's
    // own comparison of the two indexes.
    reinterpret_cast<_SFrame*>(asStack0.data())->stackIndex = 0;
    CDecRes* res = tree.Decode(reinterpret_cast<_SFrame*>(asStack0.data()));
    // Without a result every condition fails, so rows that expect false would pass for the wrong
    // reason; the test stops here instead.
    ASSERT_NE(res, nullptr) << c.shows;
    PipeMessage msg(record, res);
    const _CtiNodeInfo* node = c.condition.keepNode ? tree.Node(c.condition.ie) : nullptr;
    EXPECT_EQ(Holds(c.condition, msg.Wrapper(), node), c.holds) << c.shows;
  }
}

// The filter gives up before it looks at the comparison. Both conditions would hold with a result,
// as the IE is present and its value 7 differs from 0, so the false can only come from the missing
// result.
TEST_F(SiftConditions, AMessageWithoutDecodeResultFailsEveryCondition) {
  Bytes record = testing_support::FrameRecord(SiftFrame{}.Encode());
  PipeMessage msg(record, nullptr);
  EXPECT_FALSE(Holds({.ie = kThree, .alg = FLT_ALG_PRESENT}, msg.Wrapper(), nullptr));
  EXPECT_FALSE(Holds({.ie = kThree, .alg = FLT_ALG_NE, .longs = {0}}, msg.Wrapper(), nullptr));
}

TEST_F(SiftConditions, AMessageWithoutFrameFailsEveryCondition) {
  Bytes record = testing_support::FrameRecord(SiftFrame{}.Encode());
  CDecRes* res = tree.Decode(reinterpret_cast<_SFrame*>(record.data()));
  // The message has a record and a decode result, and the IE is present in it; PipeLineMsgFrame is
  // to give no frame for this kind, and that alone has to fail the condition.
  PipeMessage msg(record, res, PIPELINE_MSG_UNOWNED);
  EXPECT_FALSE(Holds({.ie = kThree, .alg = FLT_ALG_PRESENT}, msg.Wrapper(), nullptr));
}

// Runs a string comparison that starts without a node and then looks into the element for what the
// run has stored.
TEST_F(SiftConditions, TheCatalogueNodeFoundOnceIsKeptInTheCondition) {
  // The shipped IP catalogue of the installation tree: a condition on IPv4Header.source.
  ShippedDecoder shipped;
  ASSERT_TRUE(shipped.Ok());
  Bytes record = testing_support::FrameRecord(testing_support::BuildPacket({}));
  PipeMessage msg(record, shipped.Decode(reinterpret_cast<_SFrame*>(record.data())));
  Owned<IJex_Filter> set(CreateJexFilter());
  set->CreateOneFilter("f");
  CMidFltElement* e = set->CreateOneFilterElement("f");
  // The filter asks the same process-wide manager, which lets the last line compare node pointers.
  CCtiFile* ip = CProtocolManager::CreateInstance()->GetCtiFile("IP");
  ASSERT_NE(ip, nullptr);
  Fill(*e,
       {.ie = int32_t(ip->GetIeIdByIdentifier("IPv4Header.source")),
        .strings = {"192.168.0.1"},
        .protocol = 1,
        .protocolName = "IP",
        .keepNode = false},
       nullptr);
  EXPECT_TRUE(set->ProcessFrame(msg.Wrapper()));
  EXPECT_EQ(e->cti_node, ip->FindNodeByID(uint32_t(e->ie_id)));
}

// Conditions through the shipped stack and the installation's catalogues, looked up by the
// protocol's name as the editor names it.
struct ShippedCase {
  const char* shows;
  const char* protocolName;
  // The rows use 0 for Ethernet, 1 for IP, 3 for UDP, 4 for TCP and 8 for SIP, the positions in
  // the shipped stack.
  int32_t protocol;
  // Resolved to an id when the case runs, so the rows do not depend on the numbering in the
  // catalogue.
  const char* ie;
  Condition condition;  // ie, protocol and protocolName are filled from the columns before
  bool holds;
};

// Runs the cases in turn against one message, resolving the IE name of each first. A failed ASSERT
// returns from this function only: the remaining cases are skipped, while the calling test goes
// on.
void ExpectCases(CJEXMessage* msg, std::span<const ShippedCase> cases) {
  for (const ShippedCase& c : cases) {
    CCtiFile* catalogue = CProtocolManager::CreateInstance()->GetCtiFile(c.protocolName);
    ASSERT_NE(catalogue, nullptr) << c.shows;
    Condition condition = c.condition;
    condition.ie = int32_t(catalogue->GetIeIdByIdentifier(c.ie));
    // An unknown name would become IE id -1, which the filter answers with false, so a row that
    // expects false would pass without testing anything.
    ASSERT_NE(uint32_t(condition.ie), 0xFFFFFFFF) << c.shows << ": no IE " << c.ie;
    condition.protocol = c.protocol;
    condition.protocolName = c.protocolName;
    condition.keepNode = false;
    EXPECT_EQ(Holds(condition, msg, nullptr), c.holds) << c.shows;
  }
}

TEST(ShippedConditions, EachCaseHoldsAsTheTableSays) {
  ShippedDecoder shipped;
  ASSERT_TRUE(shipped.Ok());
  testing_support::PacketSpec udp;  // seed 0: 52:54:00:12:34:01, 192.168.0.1 to 10.0.0.1, port 1024 to 53
  const ShippedCase cases[] = {
      {"ip.proto == 17", "IP", 1, "IPv4Header.protocol", {.longs = {17}}, true},
      {"ip.proto == 6 fails", "IP", 1, "IPv4Header.protocol", {.longs = {6}}, false},
      {"udp.dstport >= 53", "UDP", 3, "UDPHeader.destination_port", {.alg = FLT_ALG_GE, .longs = {53}}, true},
      {"ip.ttl in 60..70", "IP", 1, "IPv4Header.ttl", {.alg = FLT_ALG_RANGE, .from = 60, .to = 70}, true},
      {"ip.src as text", "IP", 1, "IPv4Header.source", {.strings = {"192.168.0.1"}}, true},
      {"ip.src as other text", "IP", 1, "IPv4Header.source", {.strings = {"192.168.0.10"}}, false},
      {"ip.src > as text",
       "IP",
       1,
       "IPv4Header.source",
       {.alg = FLT_ALG_GT, .strings = {"192.168.0.0"}},
       true},
      {"eth.src as octets",
       "Ethernet_802_3",
       0,
       "Ethernet_802_3.source",
       {.octets = {{0x52, 0x54, 0x00, 0x12, 0x34, 0x01}}},
       true},
      {"tcp is present fails for UDP", "TCP", 4, "TCPHeader.source_port", {.alg = FLT_ALG_PRESENT}, false},
  };
  Bytes record = testing_support::FrameRecord(testing_support::BuildPacket(udp));
  PipeMessage msg(record, shipped.Decode(reinterpret_cast<_SFrame*>(record.data())));
  ExpectCases(msg.Wrapper(), cases);
}

TEST(ShippedConditions, ADelimitedTextComparesWithoutItsDelimiter) {
  ShippedDecoder shipped;
  ASSERT_TRUE(shipped.Ok());
  // Each text below is read up to a delimiter: a blank, ";tag=", CR or CR LF, a colon.
  const std::string sip =
      "INVITE sip:bob@example.org SIP/2.0\r\n"
      "From: \"Alice\" <sip:alice@example.org>;tag=fc1a\r\n"
      "To: <sip:bob@example.org>\r\n"
      "Call-ID: a84b4c76e66710@pc33.example.com\r\n"
      "CSeq: 314159 INVITE\r\n"
      "Content-Length: 0\r\n"
      "\r\n";
  // Has to match the Call-ID line above byte for byte, without its CR LF.
  const std::string callId = "a84b4c76e66710@pc33.example.com";
  const Bytes callIdBytes(callId.begin(), callId.end());
  // The Call-ID has 31 bytes and 33 with its CR LF; as a prefix it orders below the longer text,
  // so the < row holds only if the delimiter is left out. HeaderField.name occurs once per header,
  // and the row expects the first.
  const ShippedCase cases[] = {
      {"Call-ID == its text", "SIP", 8, "HeaderField.call_id", {.strings = {callId}}, true},
      {"Call-ID != its text fails",
       "SIP",
       8,
       "HeaderField.call_id",
       {.alg = FLT_ALG_NE, .strings = {callId}},
       false},
      {"Call-ID with CR LF is another, longer text",
       "SIP",
       8,
       "HeaderField.call_id",
       {.alg = FLT_ALG_LT, .strings = {callId + "\r\n"}},
       true},
      {"Call-ID as octets: the text's bytes",
       "SIP",
       8,
       "HeaderField.call_id",
       {.octets = {callIdBytes}},
       true},
      {"method before its blank", "SIP", 8, "RequestLine.method", {.strings = {"INVITE"}}, true},
      {"request URI before its blank",
       "SIP",
       8,
       "RequestLine.request_uri",
       {.strings = {"sip:bob@example.org"}},
       true},
      {"From address before ;tag=",
       "SIP",
       8,
       "FromValue.from_address",
       {.strings = {"\"Alice\" <sip:alice@example.org>"}},
       true},
      {"From tag before CR LF", "SIP", 8, "FromValue.from_tag", {.strings = {"fc1a"}}, true},
      {"To address before CR",
       "SIP",
       8,
       "ToValue.to_address_only",
       {.strings = {"<sip:bob@example.org>"}},
       true},
      {"CSeq method before CR", "SIP", 8, "CSeqValue.cseq_method", {.strings = {"INVITE"}}, true},
      {"the first header's name before its colon", "SIP", 8, "HeaderField.name", {.strings = {"From"}}, true},
  };
  testing_support::PacketSpec udp;
  // 5060 is the registered port of SIP; the rows need the payload decoded as SIP.
  udp.srcPort = udp.dstPort = 5060;
  udp.payloadBytes = uint32_t(sip.size());
  Bytes packet = testing_support::BuildPacket(udp);
  // The payload is taken to be the last bytes of the packet, so the message goes over its final
  // sip.size() bytes, the room that payloadBytes asked for.
  std::copy(sip.begin(), sip.end(), packet.end() - std::ptrdiff_t(sip.size()));
  Bytes record = testing_support::FrameRecord(packet);
  PipeMessage msg(record, shipped.Decode(reinterpret_cast<_SFrame*>(record.data())));
  ExpectCases(msg.Wrapper(), cases);
}

}  // namespace
