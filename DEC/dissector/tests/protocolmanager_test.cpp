/*
 * Runs a protocol catalogue against temporary directory trees filled with protocol files and
 * reassembly modules. The tests build the tree first, then create the catalogue and look up
 * entries by name or through the view grouped by organization. Counters exported by the module
 * doubles show when module objects are created and released, even after the catalogue is gone.
 */
#include "dissector/protocolmanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "dissector/ctifile.h"
#include "dissector/dinfile.h"
#include "dissector/reassemble.h"
#include "install_tree.h"
#include "platform/dynlib.h"
#include "reasm_double/reasm_double.h"

namespace {

using install_tree::Tree;

// The grouped view as "key:name" entries in map order.
std::string Grouped(CProtocolManager& catalogue) {
  // The keys come out sorted, and entries under an equal key keep their insertion order, so the
  // result can be compared as one string. The map is not freed here because the catalogue hands
  // out the same one on later calls.
  std::multimap<std::string, _SProtocolInfo*>* grouped = nullptr;
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(catalogue.GetAllCtiFileHeaderInfo(grouped), 0);
  std::string out;
  for (const auto& [key, entry] : *grouped) out += (out.empty() ? "" : " ") + key + ":" + entry->name;
  return out;
}

// The statistics of a module double file, kept loaded by the returned handle.
struct ModuleStats {
  // Holding its own handle keeps the library loaded, so stats can still be read after the
  // catalogue has been destroyed.
  void* handle;
  ReasmDoubleStats* stats;
  explicit ModuleStats(const std::filesystem::path& file)
      : handle(dynlib::Open(file.string())), stats(nullptr) {
    // stats stays null when the library does not export this function.
    auto of = reinterpret_cast<ReasmDoubleStatsFn>(dynlib::FindExport(handle, "ReasmDoubleStatsOf"));
    if (of) stats = of();
  }
  ~ModuleStats() { dynlib::Close(handle); }
};

TEST(ProtocolManager, ProtocolsWithAndWithoutProgram) {
  Tree tree;
  tree.AddSimpleProtocol("a");
  testing_support::CtiBuilder b;
  b.Organization("Halvorn").Root(testing_support::Compound(1, "bHeader"));
  // The null program leaves "b" with a catalogue file only. GetDinFile still returns an object for
  // it, and the absence shows in its null input info.
  tree.AddProtocol("b", b, nullptr);
  std::ofstream(tree.protocol() / "notes.txt") << "not a protocol";
  // A directory is not taken for a protocol even when its name ends in .cti, just as the text file
  // above is passed over.
  std::filesystem::create_directory(tree.protocol() / "folder.cti");

  auto catalogue = tree.MakeProtocolCatalogue();
  EXPECT_EQ(Grouped(*catalogue), "Halvorn:a Halvorn:b");
  CDinFile* a = catalogue->GetDinFile("a");
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->GetDinInputInfo(), nullptr);
  CDinFile* missing = catalogue->GetDinFile("b");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->GetDinInputInfo(), nullptr);
  EXPECT_NE(catalogue->GetCtiFile("b"), nullptr);
  EXPECT_EQ(catalogue->GetCtiFile("folder"), nullptr);
  EXPECT_EQ(catalogue->GetCtiFile("never-seen"), nullptr);
  EXPECT_EQ(catalogue->GetDinFile("never-seen"), nullptr);
}

TEST(ProtocolManager, FullReadsHappenOnceOnFirstRequest) {
  Tree tree;
  tree.AddSimpleProtocol("a", {{"aHeader.x", 5}});
  auto catalogue = tree.MakeProtocolCatalogue();
  std::multimap<std::string, _SProtocolInfo*>* grouped = nullptr;
  catalogue->GetAllCtiFileHeaderInfo(grouped);
  // This record belongs to the catalogue and is updated in place, so the same pointer later shows
  // ctiLoaded going from 0 to 1.
  _SProtocolInfo* entry = grouped->begin()->second;
  EXPECT_EQ(entry->ctiLoaded, 0);
  EXPECT_EQ(entry->dinLoaded, 0);
  CCtiFile* cti = catalogue->GetCtiFile("a");
  ASSERT_NE(cti, nullptr);
  EXPECT_EQ(cti->GetIeIdByIdentifier("aHeader.x"), 5u);
  EXPECT_EQ(entry->ctiLoaded, 1);
  // The files may change on disk; what was read stays.
  std::filesystem::remove(tree.protocol() / "a.cti");
  // The same pointer with the file already removed proves that the answer comes from memory and
  // not from a second read.
  EXPECT_EQ(catalogue->GetCtiFile("a"), cti);
  EXPECT_EQ(cti->GetIeIdByIdentifier("aHeader.x"), 5u);
}

TEST(ProtocolManager, GroupedViewByOrganisation) {
  Tree tree;
  // An empty organization is replaced by the text "No orgnization", both as the grouping key and
  // in the header itself. The spelling must match exactly in the lookups below.
  tree.AddSimpleProtocol("p", {}, "");
  tree.AddSimpleProtocol("q", {}, "Org");
  tree.AddModule(3, "defrag");
  // A catalogue file whose header cannot be read stays out of the view but in the catalogue.
  std::ofstream(tree.protocol() / "broken.cti") << "garbage";

  auto catalogue = tree.MakeProtocolCatalogue();
  EXPECT_EQ(Grouped(*catalogue), "No orgnization:p Org:q Reassemble:defrag");
  // Repeated calls hand out the same view and add nothing.
  std::multimap<std::string, _SProtocolInfo*>* first = nullptr;
  std::multimap<std::string, _SProtocolInfo*>* second = nullptr;
  catalogue->GetAllCtiFileHeaderInfo(first);
  catalogue->GetAllCtiFileHeaderInfo(second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->size(), 3u);
  auto p = second->find("No orgnization");
  ASSERT_NE(p, second->end());
  EXPECT_STREQ(p->second->ctiHeader->organization, "No orgnization");
  // The unreadable catalogue is known by name but gives no catalogue file.
  EXPECT_EQ(catalogue->GetCtiFile("broken"), nullptr);
  // Unlike a name that was never seen, which gives null from both getters, a known name gets a DIN
  // object even though its catalogue file is unreadable.
  EXPECT_NE(catalogue->GetDinFile("broken"), nullptr);
}

TEST(ProtocolManager, ReassemblyModules) {
  Tree tree;
  tree.AddModule(3, "defrag");
  tree.AddModule(0, "noexport");
  tree.AddModule(1, "nullobject");
  tree.AddSimpleProtocol("x");
  tree.AddModule(3, "x");
  std::ofstream(tree.reasm() / "notalibrary.so") << "text";
  // Opened before the catalogue exists, so these counters cover everything the catalogue does with
  // the two modules.
  ModuleStats shadowed(tree.reasm() / "x.so");
  ModuleStats nulls(tree.reasm() / "nullobject.so");
  ASSERT_NE(shadowed.stats, nullptr);
  ASSERT_NE(nulls.stats, nullptr);

  {
    auto catalogue = tree.MakeProtocolCatalogue();
    void* defrag = catalogue->GetReassembleModule("defrag");
    ASSERT_NE(defrag, nullptr);
    // The returned pointer is the library handle, not the module's object, so exports can be
    // looked up through it.
    EXPECT_NE(dynlib::FindExport(defrag, kReassembleFactoryName), nullptr);
    EXPECT_EQ(catalogue->GetCtiFile("defrag"), nullptr);
    EXPECT_EQ(catalogue->GetDinFile("defrag"), nullptr);
    EXPECT_EQ(catalogue->GetReassembleModule("noexport"), nullptr);
    EXPECT_EQ(catalogue->GetReassembleModule("nullobject"), nullptr);
    EXPECT_EQ(catalogue->GetReassembleModule("notalibrary"), nullptr);
    // The factory was called and returned no object; the failed lookup above did not make the
    // catalogue call it again.
    EXPECT_EQ(nulls.stats->factoryCalls.load(), 1);
    // The protocol x keeps its name; the module's object is released again.
    EXPECT_EQ(catalogue->GetReassembleModule("x"), nullptr);
    EXPECT_NE(catalogue->GetCtiFile("x"), nullptr);
    // Read while the catalogue is still alive, so the one release comes from losing the name to
    // the protocol and not from the catalogue's destruction.
    EXPECT_EQ(shadowed.stats->created.load(), 1);
    EXPECT_EQ(shadowed.stats->released.load(), 1);
    EXPECT_EQ(Grouped(*catalogue), "Halvorn:x Reassemble:defrag");
  }

  ModuleStats defrag(tree.reasm() / "defrag.so");
  // Compared as a difference because the first catalogue used this module too and its count may
  // still be present. The second catalogue is asked for nothing, so the one further release shows
  // that building it is enough to create the object.
  int releasedBefore = defrag.stats->released.load();
  { auto catalogue = tree.MakeProtocolCatalogue(); }
  // The catalogue's own module object goes with the catalogue.
  EXPECT_EQ(defrag.stats->released.load(), releasedBefore + 1);
}

TEST(ProtocolManager, MissingDirectoriesGiveAnEmptyCatalogue) {
  testing_support::TempDir dir;
  // Nothing is created under the temporary directory, so the catalogue finds no directories to
  // scan. It receives a pointer to dirs and is therefore declared last: locals are destroyed in
  // reverse order, and dirs outlives it.
  install_tree::DirsAt dirs(dir.withSlash() + "bin/libdissector.so");
  install_tree::ProtocolCatalogue catalogue(&dirs);
  EXPECT_EQ(Grouped(catalogue), "");
  EXPECT_EQ(catalogue.GetCtiFile("a"), nullptr);
}

TEST(ProtocolManager, ProcessInstanceIsMadeOnce) {
  // Both calls must give the same pointer, so callers share one catalogue and any state it holds.
  EXPECT_EQ(CProtocolManager::CreateInstance(), CProtocolManager::CreateInstance());
}

}  // namespace
