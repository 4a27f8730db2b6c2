// Calls: columns made from the instance's call table, status and texts, frame references and
// their growth, report columns fed from decoded IEs, the reference count, calls kept by the
// instance's pool.
#include "calls/call.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calls/callpool.h"
#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "recordstore/recordcolumn.h"
#include "store_fixture.h"
#include "testing/frame_record.h"

namespace {

using namespace store_fixture;

class Call : public ::testing::Test {
 protected:
  // Tag is registered ahead of Port and Seq although the first test expects them after one another
  // by name, so columns kept in registration order would fail it.
  void SetUp() override {
    store->SetColumnType("SIP", "From", APP_RECORD_DATA_STRING, true);
    store->SetColumnType("SIP", "Key", APP_RECORD_DATA_IPV6, true);
    store->SetColumnType("SIP", "Octets", APP_RECORD_DATA_BYTES, true);
    store->SetColumnType("SIP", "Tag", APP_RECORD_DATA_BLOB, true);
    store->SetColumnType("SIP", "Port", APP_RECORD_DATA_UINT16, true);
    store->SetColumnType("SIP", "Seq", APP_RECORD_DATA_INT64, true);
  }
  // The caller owns the one reference a new call starts with and gives it back with Release; the
  // fixture keeps no list of the calls it made.
  CCall* NewCall() { return new CCall("SIP", store.get(), &session, true); }

  // The order of these three matters: session takes its path from dir and store takes a pointer to
  // session, so they are built in this order and destroyed in reverse.
  testing_support::TempDir dir;
  Session session{RUN_MODE_REALTIME, dir.path().string()};
  Store store = MakeStore(&session);
};

TEST_F(Call, ANewCallIsEmptyWithColumnsInTableOrder) {
  CCall* call = NewCall();
  EXPECT_EQ(call->GetCallId(), 0u);
  EXPECT_EQ(call->GetStatus(), CALL_STATUS_NONE);
  EXPECT_EQ(call->GetInternalId(), -1);
  EXPECT_EQ(call->GetFrameCount(), 0u);
  EXPECT_EQ(call->FrameListCapacity(), 4096u);
  EXPECT_TRUE(call->IsValid());
  EXPECT_EQ(call->Reserved8(0), -1);

  std::map<std::string, std::string> texts;
  call->GetColumnTexts(texts);
  // Byte order of the names, as std::map sorts them: the lower-case frame_id_blob comes after
  // every capitalised name.
  const std::vector<std::string> names = {"Call Duration", "Call ID", "Call Status", "From", "Key",
                                          "Octets",        "Port",    "Seq",         "Tag",  "frame_id_blob"};
  ASSERT_EQ(texts.size(), names.size());
  for (const auto& [name, text] : texts) EXPECT_EQ(text, "") << name;

  struct Expect {
    _eAppRecordDataType type;
    unsigned length;
  };
  // Entry i belongs to names[i]. The unset string column already has length 1, while the unset
  // byte and blob columns have length 0.
  const Expect expect[] = {{APP_RECORD_DATA_DURATION, 8}, {APP_RECORD_DATA_UINT32, 4},
                           {APP_RECORD_DATA_CHAR, 1},     {APP_RECORD_DATA_STRING, 1},
                           {APP_RECORD_DATA_IPV6, 16},    {APP_RECORD_DATA_BYTES, 0},
                           {APP_RECORD_DATA_UINT16, 2},   {APP_RECORD_DATA_INT64, 8},
                           {APP_RECORD_DATA_BLOB, 0},     {APP_RECORD_DATA_BLOB, 0}};
  const std::vector<CAppRecordColumn*>& columns = call->RecordColumns();
  // An ASSERT, because the loop below indexes expect and names by the column's position and would
  // run past them if there were more columns.
  ASSERT_EQ(columns.size(), names.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(columns[i]->GetType(), expect[i].type) << names[i];
    EXPECT_EQ(columns[i]->getLen(), expect[i].length) << names[i];
    EXPECT_FALSE(columns[i]->IsPresent()) << names[i] << " starts not set";
  }
  EXPECT_EQ(call->Release(), 0);
}

TEST_F(Call, StatusAndNumberColumnsSetValueAndText) {
  CCall* call = NewCall();
  std::map<std::string, CAppRecordColumn*> columns;
  // The map holds pointers to the call's own columns, so one fetch is enough: later changes show
  // through them. The texts are copies and are fetched again after each change.
  call->GetRecordColumns(columns);
  std::map<std::string, std::string> texts;
  for (int32_t status = 0; status <= CALL_STATUS_FORCE_CLOSED; ++status) {
    call->SetStatus(status);
    call->GetColumnTexts(texts);
    EXPECT_EQ(call->GetStatus(), status);
    EXPECT_EQ(columns["Call Status"]->GetValue().chr, char(status));
    EXPECT_EQ(texts["Call Status"], kCallStatusTexts[status]);
  }
  // The loop compares with the table that names the statuses; this literal pins the last entry
  // itself.
  EXPECT_EQ(texts["Call Status"], "ForceClosed");

  call->SetColumnU32("Call ID", 42);
  call->GetColumnTexts(texts);
  EXPECT_EQ(texts["Call ID"], "42");
  EXPECT_EQ(columns["Call ID"]->GetValue().u32, 42u);
  EXPECT_TRUE(columns["Call ID"]->IsPresent());
  EXPECT_TRUE(call->IsModified());

  // 3725 s is 1 h, 2 min and 5 s, and the second field is microseconds: hours, minutes and seconds
  // are printed without padding, the fraction with six digits.
  const _STimeVal duration{3725, 5};
  call->SetColumnTime("Call Duration", &duration);
  call->GetColumnTexts(texts);
  EXPECT_EQ(texts["Call Duration"], "1:2:5.000005");

  // A number or a time given to a text column is not taken as its text pointer.
  call->SetColumnU32("From", 0x1234);
  call->SetColumnTime("From", &duration);
  EXPECT_STREQ(columns["From"]->GetText(), "");
  call->Release();
}

TEST_F(Call, FrameReferencesGrowBy8192BytesAndKeepTheirEntries) {
  CCall* call = NewCall();
  // An entry takes 8 bytes, so 512 entries are 4096 bytes and must not trigger growth; the 513th
  // adds 8192, giving 12288.
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(call->AddFrameRef(i, i + 1000, 0), 0);
  EXPECT_EQ(call->FrameListCapacity(), 4096u) << "512 entries fill the first buffer exactly";
  call->AddFrameRef(512, 1512, 0);
  EXPECT_EQ(call->FrameListCapacity(), 12288u);
  EXPECT_EQ(call->GetFrameCount(), 513u);
  uint32_t ref[2] = {};
  // Starts at 1 so that the 0 expected below shows that GetFrameRef wrote the flag.
  char flag = 1;
  // The first entry, the last one of the original buffer and the first one that needed the growth:
  // a faulty move of the list would show at one of these.
  for (uint32_t i : {0u, 511u, 512u}) {
    ASSERT_EQ(call->GetFrameRef(i, ref, &flag), 0);
    EXPECT_EQ(ref[0], i);
    EXPECT_EQ(ref[1], i + 1000);
    EXPECT_EQ(flag, 0);
  }
  std::map<std::string, CAppRecordColumn*> columns;
  call->GetRecordColumns(columns);
  // The length follows the entries in use, 513 * 8 = 4104 bytes, not the 12288 bytes of capacity.
  EXPECT_EQ(columns["frame_id_blob"]->getLen(), 513u * 8) << "the column holds the list";
  call->Release();
}

TEST_F(Call, AFrameReferencePastTheCountIsRefused) {
  CCall* call = NewCall();
  for (uint32_t i = 1; i <= 3; ++i) call->AddFrameRef(i * 10, i, 0);
  EXPECT_EQ(call->GetFrameCount(), 3u);
  // Values that no stored entry has, so that a write by the refused call would be noticed.
  uint32_t ref[2] = {7, 7};
  char flag = 9;
  // Indexes run from 0, so with three entries the index 3, equal to the count, is the first one
  // refused.
  EXPECT_EQ(call->GetFrameRef(3, ref, &flag), -1);
  EXPECT_EQ(ref[0], 7u);
  EXPECT_EQ(flag, 9) << "out and flag unchanged";
  EXPECT_EQ(call->GetFrameRef(2, ref, &flag), 0);
  EXPECT_EQ(ref[0], 30u);
  EXPECT_EQ(ref[1], 3u);
  call->Release();
}

TEST_F(Call, ReportColumnsTakeTheIeByTheColumnType) {
  // Longer than the 255 bytes a text column takes, with letters that repeat every 26 bytes so that
  // a slice from a wrong offset differs.
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t('a' + i % 26);
  // header points into this vector, which therefore has to outlive every SetColumnFromIe call
  // below.
  const std::vector<uint8_t> frame = testing_support::FrameRecord(bytes);
  const auto* header = reinterpret_cast<const _SFrame*>(frame.data());
  _CtiNodeInfo node{};
  node.nodeType = 6;  // text

  // A byte value counts its bytes, as the decoder gives it; a text read up to a delimiter spans
  // the delimiter and counts the text alone (textBytes).
  auto ie = [](uint32_t firstByte, uint32_t byteCount, uint32_t number = 0, uint32_t textBytes = 0) {
    // The data pointer stays null, so the bytes expected in the columns have to come from the
    // frame at the IE's bit range. end_bit is inclusive: four bytes from byte 10 run from bit 80
    // to bit 111.
    _SIE_Value v{};
    v.kind = byteCount > 4 ? IE_KIND_BYTES : IE_KIND_NUMBER;
    v.begin_bit = firstByte * 8;
    v.end_bit = (firstByte + byteCount) * 8 - 1;
    v.value = v.kind == IE_KIND_BYTES ? (textBytes ? textBytes : byteCount) : number;
    return v;
  };
  struct Case {
    const char* column;
    _SIE_Value value;
    std::vector<uint8_t> expect;  // the column's raw value
  };
  auto slice = [&](size_t from, size_t count) {
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
  };
  // 255 bytes of text and the NUL, so the raw value is 256 bytes long.
  std::vector<uint8_t> text255 = slice(0, 255);
  text255.push_back(0);
  // The IE spans nine bytes from 50 but counts seven as text; the last two are the delimiter and
  // must not reach the column.
  std::vector<uint8_t> delimited = slice(50, 7);
  delimited.push_back(0);
  std::vector<uint8_t> key4 = slice(10, 4);
  key4.resize(16, 0);
  // The first Key number, 0x6B6C6D6E, spells the frame's bytes 10 to 13 ("klmn"), and the column
  // must hold them in frame order. Port cuts 0x12345 to 0x2345, stored low byte first as 45 23;
  // Seq widens 0x80000001 to 0xFFFFFFFF80000001.
  const Case cases[] = {
      {"From", ie(0, 300), text255},         // a 300-byte IE: its first 255 bytes and a NUL
      {"From", ie(50, 9, 0, 7), delimited},  // the text without its delimiter
      {"Key", ie(10, 4, 0x6B6C6D6E), key4},  // 16 bytes, zero-padded
      {"Key", ie(20, 20), slice(20, 16)},    // 16 bytes, the rest cut
      {"Octets", ie(5, 3), slice(5, 3)},     // as many bytes as the IE has
      {"Tag", ie(40, 100), slice(40, 100)},
      {"Port", ie(0, 2, 0x12345), {0x45, 0x23}},                               // the low 16 bits
      {"Seq", ie(0, 4, 0x80000001), {1, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}},  // sign-extended
  };
  for (const Case& c : cases) {
    // A new call for each case, so that the presence flag and text checked below cannot be left
    // over from the case before.
    CCall* call = NewCall();
    call->SetColumnFromIe(c.column, &c.value, &node, header);
    std::map<std::string, CAppRecordColumn*> columns;
    call->GetRecordColumns(columns);
    const uint8_t* raw = nullptr;
    int length = 0;
    ASSERT_EQ(columns[c.column]->getRawData(raw, length), 0);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + length), c.expect) << c.column;
    EXPECT_TRUE(columns[c.column]->IsPresent()) << c.column;
    std::map<std::string, std::string> texts;
    call->GetColumnTexts(texts);
    EXPECT_FALSE(texts[c.column].empty()) << c.column << " gets the IE's text";
    // The 300-byte IE reaches this limit: the column's text is capped as its raw value is.
    EXPECT_LE(texts[c.column].size(), 255u) << c.column;
    call->Release();
  }
}

TEST_F(Call, TheLastReleaseFreesTheCall) {
  CCall* call = NewCall();
  // AddRef and Release return the count after the change, so 2 here shows that a new call starts
  // with one reference.
  EXPECT_EQ(call->AddRef(), 2);
  EXPECT_EQ(call->Release(), 1);
  EXPECT_EQ(call->GetFrameCount(), 0u) << "still alive";
  EXPECT_EQ(call->Release(), 0);
}

TEST_F(Call, TheFirstCorrelationIdIsTheInternalId) {
  CCall* call = NewCall();
  // The first id replaces the initial -1 in both places; the second changes the correlation id
  // alone.
  call->SetCorrelationId(4);
  call->SetCorrelationId(2);
  EXPECT_EQ(call->GetInternalId(), 4);
  EXPECT_EQ(call->GetCorrelationId(), 2);
  call->Release();
}

TEST_F(Call, APooledCallComesBackAsANewOne) {
  std::shared_ptr<CCallPool> pool = store->GetCallPool("SIP");
  ASSERT_NE(pool, nullptr);
  // The count is shared by all calls, so the checks below are relative to this starting value.
  const uint64_t live = CCall::LiveCount();
  CCall* call = pool->Take();
  EXPECT_EQ(CCall::LiveCount(), live + 1);
  // From here the call is changed in each respect that is compared after its reuse: ids, status,
  // column values, texts and frame list.
  call->SetCorrelationId(3);
  call->SetStatus(CALL_STATUS_FAILED);
  call->SetColumnU32(kCallIdColumn, 9);
  call->SetCallId(9);
  const _STimeVal duration{5, 0};
  call->SetColumnTime(kCallDurationColumn, &duration);
  // Leaves a text under a name that has no column, which a reset going through the columns alone
  // would miss.
  call->SetColumnU32("not a column", 1);
  // 600 entries need 4800 bytes, more than the first 4096, so the list grows once and the reuse
  // has to show the original capacity again.
  for (uint32_t i = 0; i < 600; ++i) call->AddFrameRef(i, 0, 0);
  ASSERT_EQ(call->FrameListCapacity(), 12288u);
  EXPECT_EQ(call->Release(), 0);
  EXPECT_EQ(CCall::LiveCount(), live) << "a kept call is not alive";

  CCall* again = pool->Take();
  // The same address proves reuse; without it the comparisons below would pass trivially on a
  // newly made call.
  ASSERT_EQ(again, call) << "the released call was kept";
  CCall* fresh = NewCall();
  EXPECT_EQ(again->GetCallId(), 0u);
  EXPECT_EQ(again->GetStatus(), CALL_STATUS_NONE);
  EXPECT_EQ(again->GetInternalId(), -1);
  EXPECT_EQ(again->GetCorrelationId(), -1);
  EXPECT_EQ(again->GetFrameCount(), 0u);
  EXPECT_EQ(again->FrameListCapacity(), 4096u);
  EXPECT_FALSE(again->IsModified());
  std::map<std::string, std::string> texts, freshTexts;
  again->GetColumnTexts(texts);
  fresh->GetColumnTexts(freshTexts);
  EXPECT_EQ(texts, freshTexts) << "every text empty, and no text of a name that is no column";
  ASSERT_EQ(again->RecordColumns().size(), fresh->RecordColumns().size());
  for (size_t i = 0; i < fresh->RecordColumns().size(); ++i) {
    const CAppRecordColumn& a = *again->RecordColumns()[i];
    const CAppRecordColumn& b = *fresh->RecordColumns()[i];
    EXPECT_EQ(a.GetType(), b.GetType()) << i;
    EXPECT_EQ(a.IsPresent(), b.IsPresent()) << i;
    EXPECT_EQ(a.getLen(), b.getLen()) << i;
    // Strings are compared by content, since each call has its own text. Other columns compare
    // their value when they have no data pointer; those with one are compared by type, presence
    // and length alone.
    if (a.GetType() == APP_RECORD_DATA_STRING) {
      EXPECT_STREQ(a.GetText(), b.GetText()) << i;
    } else if (a.GetData() == nullptr) {
      EXPECT_EQ(a.GetValue().u64, b.GetValue().u64) << i;
    }
  }
  fresh->Release();

  // Calls made for other columns are not kept.
  store->SetColumnType("SIP", "To", APP_RECORD_DATA_STRING, true);
  // This call was made before the To column was added, so the pool must not hand it out again; the
  // next Take has to give a call that has the column.
  EXPECT_EQ(again->Release(), 0);
  CCall* next = pool->Take();
  std::map<std::string, CAppRecordColumn*> columns;
  next->GetRecordColumns(columns);
  EXPECT_EQ(columns.count("To"), 1u) << "a call of the new columns";
  next->Release();
  pool->Close();
}

TEST_F(Call, TimeTextsAreMadeWhenAskedForAndGiveWayToLaterTexts) {
  CCall* call = NewCall();
  const _STimeVal duration{3723, 500};
  call->SetColumnTime(kCallDurationColumn, &duration);
  std::map<std::string, std::string> texts;
  call->GetColumnTexts(texts);
  // The expected text comes from the column formatter itself, so the test pins that both agree
  // rather than one spelling; the check for a non-empty text rules out that both gave nothing.
  char expected[256] = {};
  std::map<std::string, CAppRecordColumn*> columns;
  call->GetRecordColumns(columns);
  CAppRecordColumn::FormatColumnValues(columns[kCallDurationColumn], expected, sizeof expected);
  EXPECT_EQ(texts[kCallDurationColumn], expected);
  EXPECT_NE(texts[kCallDurationColumn], "");

  // Sets the time again without reading the texts, so its text has not been asked for when the
  // number arrives and must not replace the "7" later.
  call->SetColumnTime(kCallDurationColumn, &duration);
  call->SetColumnU32(kCallDurationColumn, 7);  // a text set later wins over the time's
  call->GetColumnTexts(texts);
  EXPECT_EQ(texts[kCallDurationColumn], "7");
  call->Release();
}

}  // namespace
