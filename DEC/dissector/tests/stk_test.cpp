/*
 * Writes small protocol trees and stack files to disk, loads them through a stack catalogue, and
 * checks the stacks that come out: ids, selectors, resolved condition IEs, reassembly objects,
 * caching and name lookup. Most tests start from a default tree, take a cached stack or a fresh
 * instance by name, and compare its protocols with the file's text. The catalogues read the tree
 * when they are built, so files meant for their listings must be written first and the catalogues
 * rebuilt. Fresh instances belong to the test, which deletes them. The module double's counters
 * show from outside what a stack load did to its reassembly objects.
 */
#include "dissector/stk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/dinfile.h"
#include "dissector/stkmanager.h"
#include "dissector/stkxml.h"
#include "install_tree.h"
#include "platform/dynlib.h"
#include "reasm_double/reasm_double.h"
#include "testing/temp_dir.h"

namespace {

using install_tree::StackCatalogue;
using install_tree::Tree;

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// Nothing is escaped or checked, so the body must bring its own well-formed XML with attribute
// values already quoted; an empty body gives a root element without protocols.
std::string Stack(const std::string& body) {
  return std::string(kDecl) + "<protocol_stack>" + body + "</protocol_stack>";
}

// A tree with the protocols of the example stack, its file as stk/Ethernet_IP.stk, and the
// catalogues over it.
struct DefaultTree {
  // Member order matters: destruction runs backwards, so the stack catalogue goes first, then the
  // protocol catalogue it points to, and the folders they were read from last.
  Tree tree;
  std::unique_ptr<install_tree::ProtocolCatalogue> protocols;
  std::unique_ptr<StackCatalogue> stacks;
  // The files go in before Make, since a stack added after the catalogue is built can be loaded by
  // name but is missing from its list.
  DefaultTree() {
    install_tree::AddDefaultProtocols(tree);
    tree.AddStack("stk/Ethernet_IP.stk", install_tree::DefaultStackText());
    Make();
  }
  // Rebuilds both catalogues after a test has added files. The stack catalogue holds a bare
  // pointer to the protocol catalogue, so it is dropped before the assignment destroys the old
  // one. Tests call this before they fetch any stack, as earlier pointers may belong to the
  // replaced catalogues.
  void Make() {
    stacks.reset();
    protocols = tree.MakeProtocolCatalogue();
    stacks = std::make_unique<StackCatalogue>(tree.dirs(), protocols.get());
  }
};

// The statistics of the module double that the tree's defrag.so is, kept loaded by the handle.
struct ModuleStats {
  // Declared before the statistics pointer and set in the initializer list, because the
  // constructor body already looks up the export through it.
  void* handle;
  ReasmDoubleStats* stats = nullptr;
  // Opening the file a second time reaches the image the catalogue uses, so the counters read here
  // are those that stack loads change. If the export is not found the pointer stays null, which is
  // why tests assert on it before reading.
  explicit ModuleStats(const std::filesystem::path& file) : handle(dynlib::Open(file.string())) {
    auto of = reinterpret_cast<ReasmDoubleStatsFn>(dynlib::FindExport(handle, "ReasmDoubleStatsOf"));
    if (of) stats = of();
  }
  // The statistics are a static object inside the module, so the pointer must not be used once
  // this handle is closed.
  ~ModuleStats() { dynlib::Close(handle); }
};

// Joins the ids with commas and no trailing one: three protocols with ids 2, 3 and 4 give "2,3,4".
// A count of 0 gives an empty text without touching the list, so a null list is fine then.
std::string Ids(CProtocol** list, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(list[i]->GetProtocolId());
  return out;
}

// Walks one loaded stack from end to end: each protocol by id and by name, then the links from
// Ethernet to IP and from IP to its three upper protocols, then the reassembly object and the
// leaves.
TEST(Stk, DefaultStackLoadsWithSelectorsConditionsAndReassemblyParent) {
  DefaultTree t;
  ModuleStats module(t.tree.reasm() / "defrag.so");
  ASSERT_NE(module.stats, nullptr);

  CStk* stk = t.stacks->GetStkByName("Ethernet_IP.stk", false);
  ASSERT_NE(stk, nullptr);
  // A cached stack found by its short name reports the full path, whereas a fresh instance keeps
  // the name it was asked for.
  EXPECT_EQ(std::string(stk->GetStkName()), t.tree.stk().string() + "/Ethernet_IP.stk");
  ASSERT_EQ(stk->GetTotalProtocolNum(), 5u);
  const char* names[] = {"Ethernet_802_3", "IP", "defrag", "UDP", "TCP"};
  for (uint32_t id = 0; id < 5; ++id) {
    SCOPED_TRACE(id);
    CProtocol* p = stk->GetProtocolById(id);
    // Ids double as indexes into one contiguous array, so looking up id 3 must yield the address
    // of element 3, not a copy.
    ASSERT_EQ(p, &stk->GetProtocolArray()[id]);
    EXPECT_EQ(stk->FindProtocolById(id), p);
    EXPECT_EQ(p->GetProtocolId(), id);
    EXPECT_STREQ(p->GetProtocolName(), names[id]);
    EXPECT_EQ(stk->GetProtocolByName(names[id]), p);
    EXPECT_EQ(p->GetProtocolManager(), t.protocols.get());
    EXPECT_EQ(p->GetDefaultNextProtocol(), nullptr);
    EXPECT_EQ(p->GetNextProtocol(), nullptr);
    // The reassembly protocol is backed by a module instead of a catalogue, so its catalogue,
    // input info and IE count are empty; the other four must share the protocol catalogue's own
    // objects.
    if (id == 2) {
      EXPECT_EQ(p->GetProtocolType(), PROTOCOL_TYPE_REASM);
      EXPECT_EQ(p->GetCtiFile(), nullptr);
      EXPECT_EQ(p->GetDinInputInfo(), nullptr);
      EXPECT_EQ(p->GetTotalIENum(), 0u);
    } else {
      EXPECT_EQ(p->GetProtocolType(), PROTOCOL_TYPE_DIN);
      EXPECT_EQ(p->GetCtiFile(), t.protocols->GetCtiFile(names[id]));
      EXPECT_EQ(p->GetDinFile(), t.protocols->GetDinFile(names[id]));
      ASSERT_NE(p->GetDinInputInfo(), nullptr);
      EXPECT_EQ(p->GetTotalIENum(), 300u);
      unsigned long constants = 0;
      _SVariant* values = p->GetConstIe(constants);
      // The count comes back through the reference argument, and this has to be an assert because
      // the next line reads element 1.
      ASSERT_EQ(constants, 2u);
      EXPECT_EQ(values[1].value, 9u);
    }
    // The parsed records carry the positions as pids.
    EXPECT_EQ(CStkXmlWrapper::GetXmlProtocolNodeByPid(stk->GetSXmlProtocoRootNode(), id)->name,
              std::string(names[id]));
  }

  CProtocol* root = stk->GetRootProtocol();
  ASSERT_EQ(root, stk->GetProtocolById(0));
  EXPECT_EQ(root->GetParentProtocol(), nullptr);
  ASSERT_EQ(root->GetUpperProtocolNum(), 1u);
  const CCondition* ether = root->GetSelector(0)->GetCondition(0);
  EXPECT_STREQ(ether->GetIeName(), "EtherPayload.length_type");
  EXPECT_EQ(ether->GetIeId(), 12u) << "resolved by name, not the file's ie_id";
  EXPECT_EQ(ether->GetValueList(), std::vector<int32_t>{2048});

  CProtocol* ip = stk->GetProtocolById(1);
  EXPECT_EQ(ip->GetParentProtocol(), root);
  ASSERT_EQ(ip->GetUpperProtocolNum(), 3u);
  // IP's selectors keep the order of its links in the file: selector 0 leads to id 2 (defrag), 1
  // to id 3 (UDP) and 2 to id 4 (TCP).
  for (uint32_t s = 0; s < 3; ++s) {
    EXPECT_EQ(ip->GetSelector(s)->GetTarget(), stk->GetProtocolById(s + 2));
    EXPECT_EQ(stk->GetProtocolById(s + 2)->GetParentProtocol(), ip);
  }
  // Two conditions on one link, in file order: fragment offset not equal to 0, then the
  // more-fragments flag equal to 1. Their ids 21 and 20 come from this tree's catalogue.
  const CProtocolSelector* toDefrag = ip->GetSelector(0);
  ASSERT_EQ(toDefrag->GetConditionNum(), 2u);
  EXPECT_EQ(toDefrag->GetCondition(0)->GetConditionType(), CONDITION_NE);
  EXPECT_EQ(toDefrag->GetCondition(0)->GetIeId(), 21u);
  EXPECT_EQ(toDefrag->GetCondition(0)->GetSingleValue(), 0);
  EXPECT_EQ(toDefrag->GetCondition(1)->GetConditionType(), CONDITION_EQ);
  EXPECT_EQ(toDefrag->GetCondition(1)->GetIeId(), 20u);
  EXPECT_EQ(toDefrag->GetCondition(1)->GetValueList(), std::vector<int32_t>{1});
  EXPECT_EQ(ip->GetSelector(1)->GetCondition(0)->GetIeId(), 22u);
  EXPECT_EQ(ip->GetSelector(1)->GetCondition(0)->GetValueList(), std::vector<int32_t>{17});
  EXPECT_EQ(ip->GetSelector(2)->GetCondition(0)->GetValueList(), std::vector<int32_t>{6});
  EXPECT_EQ(ip->GetSelector(3), nullptr);

  // The reassembly protocol got an object of its own, initialised with the stack and IP.
  CProtocol* defrag = stk->GetProtocolById(2);
  EXPECT_NE(defrag->GetReassembleObject(), nullptr);
  // The double keeps just the latest Init, so this comparison holds as long as no other stack with
  // the module is loaded between the load above and here.
  EXPECT_EQ(module.stats->lastStack.load(), stk);
  EXPECT_EQ(module.stats->lastParent.load(), ip);

  int count = 0;
  CProtocol** leaves = nullptr;
  EXPECT_EQ(stk->GetLeafProtocol(count, leaves), 0);
  // Leaves are the protocols without a next protocol, listed by id; 0 and 1 have links and drop
  // out.
  EXPECT_EQ(Ids(leaves, count), "2,3,4");

  EXPECT_EQ(stk->GetProtocolById(5), nullptr);
  EXPECT_EQ(stk->FindProtocolById(5), nullptr);
}

TEST(StkManager, CachedAndFreshInstances) {
  DefaultTree t;
  t.tree.AddStack("stk/b.stk", Stack("<protocol pid=\"0\" name=\"UDP\"/>"));
  t.tree.AddStack("stk/notes.txt", "x");
  t.Make();
  std::list<std::string>* names = nullptr;
  EXPECT_EQ(t.stacks->GetAllStk(names), 0);
  // The text file is left out although it lies in the same folder. The expected order is byte
  // order, in which the capital E comes before the small b.
  EXPECT_EQ(*names, (std::list<std::string>{"Ethernet_IP.stk", "b.stk"}));

  CStk* cached = t.stacks->GetStkByName("Ethernet_IP.stk", false);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(t.stacks->GetStkByName("Ethernet_IP.stk", false), cached);

  // Each call builds a separate stack that the caller must release with DeleteInstance; the cached
  // one is left to the catalogue.
  CStk* a = t.stacks->CreateStkInstanceByName("Ethernet_IP.stk");
  CStk* b = t.stacks->CreateStkInstanceByName("Ethernet_IP.stk");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a, cached);
  EXPECT_STREQ(a->GetStkName(), "Ethernet_IP.stk");
  // Every stack instance binds a reassembly object of its own.
  EXPECT_NE(a->GetProtocolById(2)->GetReassembleObject(), b->GetProtocolById(2)->GetReassembleObject());
  // A decoder's fresh instance by the cached instance's name, which is a full path.
  CStk* byPath = t.stacks->CreateStkInstanceByName(cached->GetStkName());
  ASSERT_NE(byPath, nullptr);
  EXPECT_EQ(byPath->GetTotalProtocolNum(), 5u);
  a->DeleteInstance();
  b->DeleteInstance();
  byPath->DeleteInstance();

  // Null and unknown names give null from both the cached and the fresh lookup, so callers have to
  // check the result.
  EXPECT_EQ(t.stacks->GetStkByName(nullptr, false), nullptr);
  EXPECT_EQ(t.stacks->CreateStkInstanceByName(nullptr), nullptr);
  EXPECT_EQ(t.stacks->GetStkByName("missing.stk", false), nullptr);
  EXPECT_EQ(t.stacks->CreateStkInstanceByName("missing.stk"), nullptr);
}

TEST(StkManager, StacksAddedLaterAndFullPathsLoadButAreNotListed) {
  DefaultTree t;
  // Written after the catalogues were built and without a call of Make, so the load has to look at
  // the disk rather than at the list.
  t.tree.AddStack("stk/later.stk", Stack("<protocol pid=\"0\" name=\"TCP\"/>"));
  std::filesystem::create_directory(t.tree.stk() / "tmp");
  t.tree.AddStack("stk/tmp/written_back.stk", Stack("<protocol pid=\"0\" name=\"UDP\"/>"));

  CStk* later = t.stacks->GetStkByName("later.stk", false);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(t.stacks->GetStkByName("later.stk", false), later);
  const std::string full = (t.tree.stk() / "Ethernet_IP.stk").string();
  CStk* byPath = t.stacks->GetStkByName(full.c_str(), false);
  ASSERT_NE(byPath, nullptr);
  EXPECT_EQ(std::string(byPath->GetStkName()), full);
  EXPECT_NE(byPath, t.stacks->GetStkByName("Ethernet_IP.stk", false)) << "cached under the text as passed";
  // A bare name is also searched for in the tmp folder below the stack folder, where this file
  // lies.
  CStk* fromTmp = t.stacks->GetStkByName("written_back.stk", false);
  ASSERT_NE(fromTmp, nullptr);
  EXPECT_STREQ(fromTmp->GetRootProtocol()->GetProtocolName(), "UDP");

  std::list<std::string>* names = nullptr;
  // The list still shows what was there when the catalogue was built: neither the later file nor
  // the loads by path have extended it.
  t.stacks->GetAllStk(names);
  EXPECT_EQ(*names, std::list<std::string>{"Ethernet_IP.stk"});
}

TEST(StkManager, NamesAndPathsTheCallerGivesLoadWhereverTheyLead) {
  DefaultTree t;
  t.tree.AddStack("conf/outside.stk", Stack("<protocol pid=\"0\" name=\"UDP\"/>"));
  const std::string outsideFull = (t.tree.root() / "conf" / "outside.stk").string();
  // The same file by two routes: a full path, and a relative one that climbs out of the stack
  // folder. Names given by the caller are not confined to it.
  for (const std::string& name : {outsideFull, std::string("../conf/outside.stk")}) {
    SCOPED_TRACE(name);
    CStk* cached = t.stacks->GetStkByName(name.c_str(), false);
    ASSERT_NE(cached, nullptr);
    EXPECT_STREQ(cached->GetRootProtocol()->GetProtocolName(), "UDP");
    CStk* own = t.stacks->CreateStkInstanceByName(name.c_str());
    ASSERT_NE(own, nullptr);
    own->DeleteInstance();
  }
}

// Stack names read from a saved session's trace or document.
TEST(StkManager, StoredNamesResolveOnlyInsideTheStackFolders) {
  DefaultTree t;
  const std::string stack = Stack("<protocol pid=\"0\" name=\"UDP\"/>");
  // Both outside files really exist, so a refusal below stems from where the name leads and not
  // from a missing file.
  t.tree.AddStack("outside.stk", stack);
  t.tree.AddStack("conf/outside.stk", stack);
  std::filesystem::create_directory(t.tree.stk() / "mine");
  t.tree.AddStack("stk/mine/own.stk", stack);
  std::filesystem::create_directory(t.tree.stk() / "tmp");
  t.tree.AddStack("stk/tmp/written_back.stk", stack);
  struct Case {
    std::string name;
    bool loads;
  };
  // What counts is where a name ends up, not whether it contains "..": "mine/../Ethernet_IP.stk"
  // comes back into the stack folder and loads, while "tmp/../../outside.stk" climbs one level too
  // far and is refused. Full paths follow the same rule.
  const Case cases[] = {
      {"../outside.stk", false},
      {"../conf/outside.stk", false},
      {"tmp/../../outside.stk", false},
      {"mine/../../conf/outside.stk", false},
      {(t.tree.root() / "conf" / "outside.stk").string(), false},
      {(t.tree.stk() / ".." / "outside.stk").string(), false},
      {"", false},
      {"Ethernet_IP.stk", true},
      {"mine/own.stk", true},
      {"mine/../Ethernet_IP.stk", true},
      {"written_back.stk", true},  // the temporary stack folder
      {(t.tree.stk() / "mine" / "own.stk").string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.stacks->GetStoredStkByName(c.name.c_str()) != nullptr, c.loads);
  }
  EXPECT_EQ(t.stacks->GetStoredStkByName(nullptr), nullptr);

  // Cached by the caller's own load from outside, a name is still refused when it is read from a
  // file; loaded from inside, the cached stack is the one handed out.
  ASSERT_NE(t.stacks->GetStkByName("../outside.stk", false), nullptr);
  // The location is checked before or despite the cache, so an earlier load by the caller does not
  // open a way in for stored names.
  EXPECT_EQ(t.stacks->GetStoredStkByName("../outside.stk"), nullptr);
  EXPECT_EQ(t.stacks->GetStoredStkByName("Ethernet_IP.stk"),
            t.stacks->GetStkByName("Ethernet_IP.stk", false));
}

TEST(StkManager, AStoredNameIsNotLookedUpInTheWorkingFolder) {
  DefaultTree t;
  testing_support::TempDir cwd;
  std::ofstream(cwd.path() / "here.stk") << Stack("<protocol pid=\"0\" name=\"UDP\"/>");
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it must be put back before the temporary
  // folder is removed at the end of the test.
  std::filesystem::current_path(cwd.path());
  EXPECT_EQ(t.stacks->GetStoredStkByName("here.stk"), nullptr);
  EXPECT_NE(t.stacks->GetStkByName("here.stk", false), nullptr) << "the caller's name is tried as it stands";
  EXPECT_EQ(t.stacks->GetStoredStkByName("here.stk"), nullptr) << "not even once cached";
  // The checks before this line are EXPECT and not ASSERT, so a failing one does not return early
  // and skip the restore.
  std::filesystem::current_path(before);
}

TEST(StkManager, ReloadReplacesTheCachedInstanceAndKeepsTheOldOne) {
  DefaultTree t;
  CStk* first = t.stacks->GetStkByName("Ethernet_IP.stk", false);
  ASSERT_NE(first, nullptr);
  // Taken before the reload to prove afterwards that pointers into the replaced stack still work.
  CProtocol* firstIp = first->GetProtocolById(1);

  t.tree.AddStack("stk/Ethernet_IP.stk", Stack("<protocol pid=\"0\" name=\"TCP\"/>"));
  // With true the file is read again even though a stack is cached: the rewritten file has one
  // protocol where the first instance has five.
  CStk* second = t.stacks->GetStkByName("Ethernet_IP.stk", true);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetTotalProtocolNum(), 1u);
  EXPECT_EQ(t.stacks->GetStkByName("Ethernet_IP.stk", false), second);
  // Whoever still holds the first instance may go on using it.
  EXPECT_EQ(first->GetTotalProtocolNum(), 5u);
  EXPECT_STREQ(firstIp->GetProtocolName(), "IP");

  std::filesystem::remove(t.tree.stk() / "Ethernet_IP.stk");
  // A reload that fails returns null but leaves the cache alone, so the next plain lookup still
  // hands out the second instance.
  EXPECT_EQ(t.stacks->GetStkByName("Ethernet_IP.stk", true), nullptr);
  EXPECT_EQ(t.stacks->GetStkByName("Ethernet_IP.stk", false), second);
}

TEST(Stk, FailedLoadLeavesTheStackEmptyAndOldProtocolsValid) {
  DefaultTree t;
  CStk* stk = t.stacks->CreateStkInstanceByName("Ethernet_IP.stk");
  ASSERT_NE(stk, nullptr);
  CProtocol* ip = stk->GetProtocolById(1);
  // A null name counts as success and changes nothing, unlike a name that cannot be loaded, which
  // empties the stack.
  EXPECT_EQ(stk->LoadStk(nullptr), 0);
  EXPECT_EQ(stk->GetTotalProtocolNum(), 5u);

  EXPECT_EQ(stk->LoadStk("missing.stk"), -1);
  EXPECT_EQ(stk->GetTotalProtocolNum(), 0u);
  EXPECT_EQ(stk->GetRootProtocol(), nullptr);
  EXPECT_EQ(stk->GetProtocolArray(), nullptr);
  EXPECT_EQ(stk->GetProtocolById(0), nullptr);
  EXPECT_EQ(stk->GetSXmlProtocoRootNode(), nullptr);
  // Starts at -1 so that the 0 expected below shows that the call wrote the count even for an
  // empty stack.
  int count = -1;
  CProtocol** leaves = nullptr;
  stk->GetLeafProtocol(count, leaves);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(leaves, nullptr);
  // A decoder that still holds a protocol of the earlier load is not left with freed memory.
  EXPECT_STREQ(ip->GetProtocolName(), "IP");

  // A failed load does not spoil the object: the same instance can be filled again.
  EXPECT_EQ(stk->LoadStk("Ethernet_IP.stk"), 0);
  EXPECT_EQ(stk->GetTotalProtocolNum(), 5u);
  stk->DeleteInstance();
}

struct LoadCase {
  const char* what;
  std::string stack;
  bool loads;
};

// Each row breaks one requirement of a load and leaves the rest in order, so a failure points to
// that requirement.
TEST(Stk, WhatABuildNeeds) {
  DefaultTree t;
  testing_support::CtiBuilder noProgram;
  noProgram.Root(testing_support::Compound(1, "NoDinHeader"));
  t.tree.AddProtocol("NoDin", noProgram, nullptr);
  // The catalogue is unreadable but a proper program is written next to it, so the catalogue alone
  // is what makes this protocol fail.
  std::ofstream(t.tree.protocol() / "Broken.cti") << "not a catalogue";
  testing_support::DinBuilder program = testing_support::AssembleDin("END\n");
  program.Write(t.tree.protocol() / "Broken.din");
  std::ofstream(t.tree.protocol() / "OnlyDin.din") << "x";
  // The protocol files above were added after the first catalogues were built, so both are rebuilt
  // to take them in.
  t.Make();

  // The two name lengths mark the limit: 1023 characters load, 1024 do not. Both are typed reasm
  // because an unknown module does not stop a load, which leaves the length as the one difference.
  const LoadCase cases[] = {
      {"a protocol without catalogue", Stack("<protocol pid=\"0\" name=\"OnlyDin\"/>"), false},
      {"a protocol whose catalogue cannot be read", Stack("<protocol pid=\"0\" name=\"Broken\"/>"), false},
      {"a protocol without program", Stack("<protocol pid=\"0\" name=\"NoDin\"/>"), false},
      {"a name known only as a module, typed din", Stack("<protocol pid=\"0\" name=\"defrag\"/>"), false},
      {"an unknown module, typed reasm",
       Stack("<protocol pid=\"0\" name=\"nothing\" protocol_type=\"reasm\"/>"), true},
      {"a protocol name of 1024 characters",
       Stack("<protocol pid=\"0\" name=\"" + std::string(1024, 'a') + "\" protocol_type=\"reasm\"/>"), false},
      {"a protocol name of 1023 characters",
       Stack("<protocol pid=\"0\" name=\"" + std::string(1023, 'a') + "\" protocol_type=\"reasm\"/>"), true},
      {"a file that is no stack", "<?xml version=\"1.0\"?><protocol_stack>", false},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites the same file. That works because a fresh instance reads the file
    // anew; a cached lookup could return the previous case's stack.
    t.tree.AddStack("stk/case.stk", c.stack);
    CStk* stk = t.stacks->CreateStkInstanceByName("case.stk");
    EXPECT_EQ(stk != nullptr, c.loads);
    if (stk) stk->DeleteInstance();
  }
}

TEST(Stk, SelectorDetails) {
  DefaultTree t;
  t.tree.AddStack(
      "stk/details.stk",
      Stack(
          "<protocol pid=\"0\" name=\"IP\"><next_protocol pid=\"1\" name=\"UDP\" default=\"1\">"
          "<condition ie_name=\"IPv4Header.nosuch\" alg=\"EQ\" values=\"1\"/></next_protocol>"
          "<next_protocol pid=\"2\" name=\"TCP\" default=\"1\"/><next_protocol pid=\"3\" "
          "name=\"defrag\"/></protocol>"
          "<protocol pid=\"1\" name=\"UDP\"/><protocol pid=\"2\" name=\"TCP\"/>"
          "<protocol pid=\"3\" name=\"defrag\" protocol_type=\"reasm\"><next_protocol pid=\"4\" name=\"UDP\">"
          "<condition ie_name=\"IPv4Header.protocol\" alg=\"EQ\" values=\"17\"/></next_protocol></protocol>"
          "<protocol pid=\"4\" name=\"UDP\"/>"));
  CStk* stk = t.stacks->CreateStkInstanceByName("details.stk");
  ASSERT_NE(stk, nullptr);
  CProtocol* ip = stk->GetRootProtocol();
  // A later default overrides an earlier one.
  EXPECT_EQ(ip->GetDefaultNextProtocol(), stk->GetProtocolById(2));
  // An IE name the catalogue does not know does not fail the load; the condition stays, with all
  // bits of its id set as the mark for unresolved.
  EXPECT_EQ(ip->GetSelector(0)->GetCondition(0)->GetIeId(), 0xFFFFFFFFu) << "unknown IE name";
  EXPECT_EQ(ip->GetSelector(1)->GetConditionNum(), 0u);
  // A reassembly protocol has no catalogue to find its conditions' IEs in.
  EXPECT_EQ(stk->GetProtocolById(3)->GetSelector(0)->GetCondition(0)->GetIeId(), 0xFFFFFFFFu);
  // Two protocols of one name: both are there, the name yields the first.
  EXPECT_EQ(stk->GetTotalProtocolNum(), 5u);
  EXPECT_EQ(stk->GetProtocolByName("UDP"), stk->GetProtocolById(1));
  EXPECT_STREQ(stk->GetProtocolById(4)->GetProtocolName(), "UDP");
  EXPECT_EQ(stk->GetProtocolById(4)->GetParentProtocol(), stk->GetProtocolById(3));
  EXPECT_EQ(stk->GetProtocolByName("nosuch"), nullptr);
  int count = 0;
  CProtocol** leaves = nullptr;
  stk->GetLeafProtocol(count, leaves);
  // Ids 0 and 3 have links and are no leaves; both protocols named UDP, ids 1 and 4, appear
  // separately.
  EXPECT_EQ(Ids(leaves, count), "1,2,4");
  stk->DeleteInstance();
}

// The links run 0 to 1, 1 to 2 and back from 2 to 1. Loading and the leaf search must both come to
// an end on such a loop.
TEST(Stk, CyclicLinksLoad) {
  DefaultTree t;
  t.tree.AddStack(
      "stk/cycle.stk",
      Stack("<protocol pid=\"0\" name=\"Ethernet_802_3\"><next_protocol pid=\"1\" name=\"IP\"/></protocol>"
            "<protocol pid=\"1\" name=\"IP\"><next_protocol pid=\"2\" name=\"UDP\"/></protocol>"
            "<protocol pid=\"2\" name=\"UDP\"><next_protocol pid=\"1\" name=\"IP\"/></protocol>"));
  CStk* stk = t.stacks->CreateStkInstanceByName("cycle.stk");
  ASSERT_NE(stk, nullptr);
  EXPECT_EQ(stk->GetRootProtocol(), stk->GetProtocolById(0));
  // Protocol 1 is the target of two links, from 0 and later from 2, and has room for one parent.
  EXPECT_EQ(stk->GetProtocolById(1)->GetParentProtocol(), stk->GetProtocolById(2)) << "the last link wins";
  int count = -1;
  CProtocol** leaves = nullptr;
  stk->GetLeafProtocol(count, leaves);
  // Each of the three protocols has a next protocol, so none is a leaf.
  EXPECT_EQ(count, 0);
  stk->DeleteInstance();
}

TEST(Stk, ReassemblyBinding) {
  struct BindCase {
    const char* what;
    int mode;
    bool bound;
    int released;  // module objects released by the binding
  };
  // The mode selects the module variant. In the last row the protocol catalogue uses up the
  // factory's single object, so the stack's own request gets null.
  const BindCase cases[] = {
      {"Init succeeds", 3, true, 0},
      {"Init fails: the object is released", 2, false, 1},
      {"the factory gives no object after the catalogue's", 4, false, 0},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    tree.AddSimpleProtocol("IP");
    tree.AddModule(c.mode, "mod");
    tree.AddStack("stk/s.stk",
                  Stack("<protocol pid=\"0\" name=\"IP\"><next_protocol pid=\"1\" name=\"mod\"/></protocol>"
                        "<protocol pid=\"1\" name=\"mod\" protocol_type=\"reasm\"/>"));
    ModuleStats module(tree.reasm() / "mod.so");
    ASSERT_NE(module.stats, nullptr);
    auto protocols = tree.MakeProtocolCatalogue();
    StackCatalogue stacks(tree.dirs(), protocols.get());
    // Read after the catalogues are built, so that objects they released themselves are not
    // counted against the stack's binding.
    int releasedBefore = module.stats->released.load();
    CStk* stk = stacks.CreateStkInstanceByName("s.stk");
    ASSERT_NE(stk, nullptr) << "a stack loads whatever its modules do";
    CProtocol* mod = stk->GetProtocolById(1);
    EXPECT_EQ(mod->GetReassembleObject() != nullptr, c.bound);
    EXPECT_EQ(module.stats->released.load() - releasedBefore, c.released);
    // In mode 4 the binding receives no object, so there is no Init call that could have recorded
    // this stack and its parent.
    if (c.mode != 4) {
      EXPECT_EQ(module.stats->lastStack.load(), stk);
      EXPECT_EQ(module.stats->lastParent.load(), stk->GetProtocolById(0));
    }
    // Binding again by hand gives the same outcome as during the load. It comes after the release
    // count is checked, since another failed Init can release one more object.
    EXPECT_EQ(mod->LoadReasm(stk) == 0, c.bound);
    stk->DeleteInstance();
  }
}

TEST(StkManager, ThreadsShareTheCatalogues) {
  DefaultTree t;
  constexpr int kThreads = 8;
  std::atomic<int> failures{0};
  // Sized in advance so that each thread writes its own element; the vector is not resized while
  // they run, and no lock is needed.
  std::vector<CStk*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop variable changes while the threads run;
    // everything else is shared by reference.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        CStk* cached = t.stacks->GetStkByName("Ethernet_IP.stk", false);
        if (!cached || cached->GetTotalProtocolNum() != 5) ++failures;
        if (round == 0) seen[i] = cached;
        CStk* own = t.stacks->CreateStkInstanceByName("Ethernet_IP.stk");
        // Goes through the fresh stack to the shared protocol catalogue, so lookups there overlap
        // with loads on the other threads.
        if (!own || own->GetProtocolById(1)->GetCtiFile()->GetIeIdByIdentifier("IPv4Header.mf") != 20)
          ++failures;
        if (own) own->DeleteInstance();
        std::multimap<std::string, _SProtocolInfo*>* grouped = nullptr;
        t.protocols->GetAllCtiFileHeaderInfo(grouped);
        if (grouped->size() != 5) ++failures;
      }
    });
  }
  // All threads must be joined before the results are read, and before the catalogues they use are
  // destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // The first lookups race to fill the cache, yet every thread must have received the same stack.
  for (CStk* stk : seen) EXPECT_EQ(stk, seen[0]);
}

TEST(StkManager, ProcessInstanceIsMadeOnce) {
  EXPECT_EQ(CStkManager::CreateInstance(), CStkManager::CreateInstance());
}

}  // namespace
