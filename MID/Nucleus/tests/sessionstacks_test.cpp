// A session's stacks: the port-to-stack map, their records in the trace (by name or as text), the
// restore of a saved session's stacks, and the replacement of a port's stack.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Nucleus/winmessages.h"
#include "dissector/dirmanager.h"
#include "dissector/multistkdec.h"
#include "dissector/stk.h"
#include "dissector/stkmanager.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/trcfile.h"
#include "scripted_capture.h"
#include "session_fixture.h"
#include "testing/files.h"
#include "testing/frame_record.h"

namespace {

using namespace session_test;

const std::string kStack = "Ethernet_IP.stk";

std::string StackDir() { return CDirManager::CreateInstance()->GetStkDir(); }
std::string TmpDir() { return CDirManager::CreateInstance()->GetTmpStkDir(); }
std::string ShippedText() { return testing_support::ReadAll(StackDir() + kStack); }

// Binary mode keeps the bytes as given, because tests compare files and records with the same
// text.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A copy of the shipped stack, removed at the end.
struct StackCopy {
  explicit StackCopy(fs::path at, const std::string& text = ShippedText()) : path(std::move(at)) {
    WriteFile(path, text);
  }
  // Runs also when an ASSERT returns early from the test, so no copy stays behind in the temporary
  // stack folder.
  ~StackCopy() { fs::remove(path); }
  fs::path path;
};

// A stack record copied out of the trace so that it can be compared as a value. Type 0 holds a
// stack's name as content, type 1 its whole text.
struct Record {
  int port;
  int type;
  std::string content;
  bool operator==(const Record&) const = default;
};

// Takes the record's index in the trace, not a port. A missing record comes back as port -1, which
// no case expects, so the comparison fails instead of dereferencing null; null content becomes an
// empty string.
Record RecordOf(SessionInterface* session, int index) {
  const _SStackInfo* info = session->GetTrcFileReader()->GetStackById(index);
  if (!info) return {-1, -1, ""};
  return {info->channelId, info->contentType, info->content ? info->content : ""};
}

std::vector<CStk*>& Stacks(SessionInterface* session) {
  std::vector<CStk*>* stacks = nullptr;
  session->GetStkList(stacks);
  return *stacks;
}

StkIdMap& Map(SessionInterface* session) {
  StkIdMap* map = nullptr;
  session->GetStkIdMap(map);
  return *map;
}

class SessionStacksTest : public ::testing::Test {
 protected:
  // An import session with the default stack at index 0 for port 0.
  SessionInterface* Import(HWND window = nullptr) {
    SessionInterface* session = world.Create(dir, RUN_MODE_IMPORT);
    EXPECT_EQ(session->Init(window), 0);
    return session;
  }
  capture_test::ScriptedDriver driver;
  SessionWorld world;
  SessionDir dir;
  testing_support::TempDir outside;
};

// The steps run on one session, and each starts from the state the last one left. Port 7 is mapped
// to index 1, then to 2 when added again, while its old entry stays in the list. Removing port 0
// shortens the list to two entries without renumbering port 7, so index 2 is out of range: the
// next removal returns -1 and drops the mapping but leaves the list alone.
TEST_F(SessionStacksTest, AddAndRemoveKeepTheOtherPortsIndexes) {
  struct Step {
    const char* what;
    bool add;  // AddStk, else RemoveStk
    unsigned long port;
    std::string name;
    int result;
    size_t stacks;
    StkIdMap map;
  };
  const Step steps[] = {
      {"a stack that does not load", true, 3, "missing.stk", -1, 1, {{0, 0}}},
      {"a second port", true, 7, kStack, 0, 2, {{0, 0}, {7, 1}}},
      {"a port added again takes a new index", true, 7, kStack, 0, 3, {{0, 0}, {7, 2}}},
      {"removing port 0 shrinks the list", false, 0, "", 0, 2, {{7, 2}}},
      {"port 7's index now lies beyond the list", false, 7, "", -1, 2, {}},
      {"an unmapped port", false, 9, "", -1, 2, {}},
  };
  SessionInterface* session = Import();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.add ? session->AddStk(s.port, s.name) : session->RemoveStk(s.port), s.result);
    EXPECT_EQ(Stacks(session).size(), s.stacks);
    EXPECT_EQ(Map(session), s.map);
  }
  // The list has two entries by now, but record 2 is still there: removing a stack does not take
  // its record out of the trace.
  EXPECT_EQ(session->GetTrcFileReader()->GetStackById(2) != nullptr, true) << "each added stack is recorded";
}

TEST_F(SessionStacksTest, SaveStksRecordsEachStackByNameOrAsText) {
  const std::string tmpName = dir.name + "-edited.stk";
  // The appended comment leaves the stack loadable but makes its text differ from the shipped one,
  // so a record can be traced to the file it came from.
  StackCopy inTmp(TmpDir() + tmpName, ShippedText() + "<!-- edited -->");
  StackCopy elsewhere(outside.path() / "chosen.stk", ShippedText() + "<!-- chosen -->");
  struct Case {
    const char* what;
    std::string name;
    Record record;
  };
  const Case cases[] = {
      {"in the stack folder: by name", StackDir() + kStack, {1, 0, kStack}},
      {"in the temporary folder: as text", TmpDir() + tmpName, {2, 1, ShippedText() + "<!-- edited -->"}},
      {"chosen by full path elsewhere: as text",
       elsewhere.path.string(),
       {3, 1, ShippedText() + "<!-- chosen -->"}},
      {"a plain name: by name, as the catalogue found it in the stack folder", kStack, {4, 0, kStack}},
  };
  SessionInterface* session = Import();
  // The port doubles as the record index later: the default stack is record 0, and the four cases
  // are added in the order 1 to 4.
  for (const Case& c : cases) ASSERT_EQ(session->AddStk(unsigned(c.record.port), c.name), 0) << c.what;
  EXPECT_TRUE(session->SaveStks()) << "nothing marked modified";
  session->SetStkModified(true);
  EXPECT_TRUE(session->SaveStks());
  EXPECT_FALSE(session->IsStkModified());
  for (const Case& c : cases) EXPECT_EQ(RecordOf(session, c.record.port), c.record) << c.what;
}

TEST_F(SessionStacksTest, SaveStksFailsOnAStackItCannotStoreWhole) {
  struct Case {
    const char* what;
    std::string extra;  // appended to the stack's text
    bool removed;       // the file is gone after the stack was loaded
  };
  const Case cases[] = {
      {"its file is gone", "", true},
      {"its text is longer than a record holds", "<!-- " + std::string(262144, 'x') + " -->", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionDir local;
    SessionInterface* session = world.Create(local, RUN_MODE_IMPORT);
    ASSERT_EQ(session->Init(nullptr), 0);
    // Held by pointer so that the file can be deleted in mid-test. AddStk has loaded it by then,
    // which leaves SaveStks as the step that fails.
    auto copy = std::make_unique<StackCopy>(outside.path() / (local.name + ".stk"), ShippedText() + c.extra);
    ASSERT_EQ(session->AddStk(1, copy->path.string()), 0);
    if (c.removed) copy.reset();
    session->SetStkModified(true);
    EXPECT_FALSE(session->SaveStks());
    EXPECT_TRUE(session->IsStkModified());
    EXPECT_EQ(RecordOf(session, 1).type, 0) << "the stack's record stays as it was";
    world.Delete(session);
  }
}

TEST_F(SessionStacksTest, ASavedSessionsStacksAreRestoredConfinedToTheStackFolders) {
  StackCopy foreign(outside.path() / "foreign.stk");
  const std::string upward = fs::relative(foreign.path, StackDir()).string();
  ASSERT_EQ(upward.rfind("../", 0), 0u);
  // Shows that the loader itself accepts the climbing path. Without this check, a stack missing
  // after the restore might just mean a bad path, and not that the restore refused it.
  CStk* loads = CStkManager::CreateInstance()->CreateStkInstanceByName(upward.c_str());
  ASSERT_NE(loads, nullptr) << "a lookup that is not confined would load it";
  loads->DeleteInstance();

  struct Case {
    const char* what;
    bool earlierFile;               // a written-back stack of this document is in the folder already
    std::vector<unsigned> numbers;  // of the files the two inline stacks are written to
  };
  // File 0 is taken in the second case, so the two stacks go to 1 and 2 and the earlier file is
  // left as it is.
  const Case cases[] = {{"an empty temporary folder", false, {0, 1}},
                        {"a file of an earlier open", true, {1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionDir saved;
    SessionInterface* import = world.Create(saved, RUN_MODE_IMPORT);
    ASSERT_EQ(import->Init(nullptr), 0);  // record 0: the default stack by name, port 0
    std::string up = upward, absolute = foreign.path.string(), text = ShippedText(), other = "x";
    // Of these five, only the two with inline text produce a stack. The others name a file by a
    // climbing path, name one by an absolute path, or have type 7. With the default stack at index
    // 0, ports 3 and 4 therefore get indexes 1 and 2, not their record numbers.
    _SStackInfo records[] = {{1, 1, 0, up.data()},
                             {2, 2, 0, absolute.data()},
                             {3, 3, 1, text.data()},
                             {4, 4, 1, text.data()},
                             {5, 5, 7, other.data()}};
    for (_SStackInfo& r : records) ASSERT_EQ(import->GetTrcFileWriter()->WriteStack(&r), 0);
    std::vector<uint8_t> frame = testing_support::FrameRecord(std::vector<uint8_t>(60, 1));
    ASSERT_EQ(import->GetTrcFileWriter()->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())), 0);
    import->CloseTrcFile();
    // The session opened below reads the trace this one wrote, so the import is closed and gone
    // first.
    world.Delete(import);
    const auto fileOf = [&](unsigned n) {
      char name[64];
      // The precision pads with zeros to eight digits: 1 gives _stk_00000001.stk.
      std::snprintf(name, sizeof name, "_stk_%.8u.stk", n);
      return TmpDir() + saved.name + ".session" + name;
    };
    if (c.earlierFile) WriteFile(fileOf(0), "earlier");

    SessionInterface* session = world.Create(saved, RUN_MODE_OPEN);
    EXPECT_EQ(session->Init(nullptr), 0);
    EXPECT_EQ(Map(session), (StkIdMap{{0, 0}, {3, 1}, {4, 2}}))
        << "the foreign names skipped, the next numbered on";
    ASSERT_EQ(Stacks(session).size(), 3u);
    for (unsigned i = 0; i < 2; ++i) {
      EXPECT_EQ(testing_support::ReadAll(fileOf(c.numbers[i])), text);
      // Offset by one, since index 0 holds the default stack, which was recorded by name and has
      // no written-back file.
      EXPECT_EQ(Stacks(session)[i + 1]->GetStkName(), fileOf(c.numbers[i]));
    }
    if (c.earlierFile) {
      EXPECT_EQ(testing_support::ReadAll(fileOf(0)), "earlier");
    }
    EXPECT_EQ(session->GetTrcFileReader()->GetStackById(1)->content, upward) << "the trace stays as it was";
    world.Delete(session);
  }
}

TEST_F(SessionStacksTest, ReplaceStkReloadsEveryBuilderAndRefreshesTheView) {
  const std::string tmpName = dir.name + "-replaced.stk";
  StackCopy replacement(TmpDir() + tmpName, ShippedText() + "<!-- replaced -->");
  SessionInterface* session = Import(world.window.handle());
  std::string resFile;
  ASSERT_EQ(session->CreateResFile(resFile, "res", 1), 0);
  CStk* before = Stacks(session)[0];
  // Both builders decode with stack 0 before it is replaced.
  std::vector<uint8_t> frame = testing_support::FrameRecord(std::vector<uint8_t>(60, 0));
  const std::vector<CDecViewBuilder*> builders = {session->GetDecViewBuilder(),
                                                  session->GetResFileViewBuilder(resFile.c_str())};
  for (CDecViewBuilder* builder : builders) {
    CDecRes* result = nullptr;
    // After this decode each builder already has the old stack, so the later check shows a reload
    // and not a first load.
    builder->GetMultiStkDecRef()->Decode(reinterpret_cast<_SFrame*>(frame.data()), result, nullptr);
    ASSERT_EQ(builder->GetMultiStkDecRef()->GetStk(0)->GetStkName(), StackDir() + kStack);
  }

  struct Case {
    const char* what;
    unsigned long port;
    std::string name;
    int result;
  };
  // The successful case has to come last: reading the window's messages does not clear them, so a
  // failing case after it would still find one.
  const Case cases[] = {
      {"an unmapped port", 5, TmpDir() + tmpName, -1},
      {"a stack that does not load", 0, "missing.stk", -1},
      {"port 0 with the edited copy", 0, TmpDir() + tmpName, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(session->ReplaceStk(c.port, c.name.c_str()), c.result);
    const auto refreshes = world.window.messages();
    EXPECT_EQ(refreshes.size(), c.result == 0 ? 1u : 0u);
  }
  EXPECT_EQ(world.window.messages().front(), (testing_support::RecordedMessage{WM_REFRESH_VIEW, 0, 0, true}));
  ASSERT_EQ(Stacks(session).size(), 1u);
  EXPECT_NE(Stacks(session)[0], before);
  EXPECT_EQ(Stacks(session)[0]->GetStkName(), TmpDir() + tmpName);
  for (CDecViewBuilder* builder : builders) {
    CStk* decoding = builder->GetMultiStkDecRef()->GetStk(0);
    ASSERT_NE(decoding, nullptr);
    EXPECT_EQ(decoding->GetStkName(), TmpDir() + tmpName);
  }
  EXPECT_FALSE(session->IsStkModified()) << "saved";
  // ReplaceStk stores the change itself, with no SaveStks call here. Record 0 turns from a name
  // into text, because the new stack lies in the temporary folder.
  EXPECT_EQ(RecordOf(session, 0), (Record{0, 1, ShippedText() + "<!-- replaced -->"}));
}

}  // namespace
