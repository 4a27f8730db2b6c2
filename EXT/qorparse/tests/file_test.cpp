// Sources read from files: the sample protocols, includes merged as the compiler merges them, and
// files that cannot be read.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "qor_test_util.h"
#include "testing/temp_dir.h"

namespace {

using qortest::LogCapture;
using qortest::TreePtr;

// TALVEX_TEST_DATA is the directory of the test files; the returned path is also the file name the
// parser is expected to report, so tests compare against this same string.
std::string Data(const char* name) { return std::string(TALVEX_TEST_DATA) + "/" + name; }

TEST(Files, SampleProtocolsCompileClean) {
  for (const char* name :
       {"ethernet_vlan.qor", "ipv4.qor", "ipv6.qor", "udp_tcp.qor", "dns.qor", "sip.qor"}) {
    SCOPED_TRACE(name);
    // A new capture in each round empties the shared message list, so the check for an empty log
    // speaks for this file alone.
    LogCapture log;
    TreePtr tree(QorParseFile(Data(name).c_str(), 0));
    ASSERT_TRUE(tree) << log.All();
    // An assertion that stops the test, because the next line reads section 0.
    ASSERT_EQ(tree->sections.size(), 1u);
    EXPECT_EQ(tree->sections[0].file, Data(name));
    QorLink(tree.get());
    // Fixing comes after linking, as it does in qortest::Compile.
    EXPECT_EQ(QorFix(tree.get(), 0, 0), 0) << log.All();
    EXPECT_TRUE(log.Messages().empty()) << log.All();
    ASSERT_NE(tree->packet, nullptr);
    EXPECT_NE(tree->Declaration(), nullptr);
  }
}

TEST(Files, EveryCompleteExampleOfTheGrammarCompiles) {
  // The grammar document is found relative to the test data, two directories up. If it cannot be
  // opened the test fails here instead of searching an empty string.
  std::ifstream in(std::string(TALVEX_TEST_DATA) + "/../../GRAMMAR.md");
  ASSERT_TRUE(in);
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // [\s\S] matches line breaks too, which a dot would not, and the lazy *? stops at the nearest
  // closing fence, so two examples are not joined into one. Group 1 is the source between the
  // fences.
  std::regex block("```qor\n([\\s\\S]*?)```");
  int count = 0;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), block); it != std::sregex_iterator(); ++it) {
    ++count;
    LogCapture log;
    int fix = 0;
    auto tree = qortest::Compile((*it)[1].str(), &fix);
    EXPECT_TRUE(tree) << log.All();
    EXPECT_EQ(fix, 0) << log.All();
  }
  // With no matching block the loop body would not run and the test would pass without compiling
  // an example.
  EXPECT_GE(count, 1);
}

TEST(Files, IncludedItemsMergeIntoTheMainTree) {
  LogCapture log;
  TreePtr main(QorParseFile(Data("main.qor").c_str(), 0));
  TreePtr common(QorParseFile(Data("common.qor").c_str(), 0));
  ASSERT_TRUE(main && common) << log.All();
  // Parsing does not replace the include with its contents: it stays in the tree as an item that
  // holds the file name, and the test parses and merges the second file itself.
  ASSERT_EQ(main->sections[0].items[0]->kind, QOR_KIND_INCLUDE);
  EXPECT_EQ(main->sections[0].items[0]->text, "common.qor");
  // The first tree gives, the second receives. The merge comes before QorLink so that names in the
  // main file can resolve to the included definitions.
  QorMoveSectionItems(*common, *main);
  EXPECT_TRUE(common->sections[0].items.empty());
  QorLink(main.get());
  EXPECT_EQ(QorFix(main.get(), 0, 0), 0) << log.All();
  std::string dump = qortest::Sections(*main, true);
  // p.hi is the field hi of the included definition Pair, reached through the reference p.
  EXPECT_NE(dump.find("    decbyte n#7 size=p.hi#10\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  sequence Pair#9\n    ref hi#10 -> Word#8\n"), std::string::npos) << dump;
  // The included tree gave its nodes away; freeing it leaves them to the main tree.
  common.reset();
  EXPECT_EQ(qortest::Sections(*main, true), dump);
}

TEST(Files, ErrorsInAnIncludedFileNameThatFile) {
  LogCapture log;
  // The field b uses the type Broken, which m.qor does not define; it has to come from the tree
  // merged in below.
  TreePtr main(QorParseText("m.qor", "#include \"broken_include.qor\"\nM ::= packet { b Broken; }\n"));
  TreePtr inc(QorParseFile(Data("broken_include.qor").c_str(), 0));
  ASSERT_TRUE(main && inc) << log.All();
  QorMoveSectionItems(*inc, *main);
  QorLink(main.get());
  EXPECT_NE(QorFix(main.get(), 0, 0), 0);
  ASSERT_EQ(log.Messages().size(), 1u) << log.All();
  EXPECT_EQ(log.Messages()[0], "8: " + Data("broken_include.qor") + "(3): error: unknown type 'Missing'");
}

TEST(Files, LinkingTwiceGivesTheSameTree) {
  LogCapture log;
  TreePtr tree(QorParseFile(Data("dns.qor").c_str(), 0));
  ASSERT_TRUE(tree);
  QorLink(tree.get());
  std::string first = QorDumpTree(*tree);
  // The second link works on nodes that already carry ids and references; it must neither number
  // them again from a later start nor add constants twice.
  QorLink(tree.get());
  EXPECT_EQ(QorDumpTree(*tree), first);
  EXPECT_EQ(QorFix(tree.get(), 0, 0), 0) << log.All();
}

TEST(Files, UnreadableFilesAreReportedByName) {
  testing_support::TempDir dir;
  LogCapture log;
  // The %s in the name shows that a file name reaches the printf-style log function as an argument
  // and not as part of the format.
  std::string missing = dir.withSlash() + "missing%s.qor";
  EXPECT_EQ(QorParseFile(missing.c_str(), 0), nullptr);
  EXPECT_EQ(QorParseFile(dir.path().c_str(), 0), nullptr);
  EXPECT_EQ(QorParseFile(nullptr, 0), nullptr);
  // Three calls but two messages: a null path returns null without logging.
  ASSERT_EQ(log.Messages().size(), 2u) << log.All();
  EXPECT_EQ(log.Messages()[0], "8: " + missing + ": error: cannot open the file: No such file or directory");
  EXPECT_EQ(log.Messages()[1],
            "8: " + dir.path().string() + ": error: cannot open the file: not a regular file");
}

TEST(Files, AnEmptyFileGivesATreeWithOneEmptySection) {
  testing_support::TempDir dir;
  std::string path = (dir.path() / "empty.qor").string();
  // Opening the stream for writing creates the file, and closing it at once leaves it with zero
  // bytes.
  std::ofstream(path).close();
  LogCapture log;
  TreePtr tree(QorParseFile(path.c_str(), 0));
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->sections.size(), 1u);
  EXPECT_TRUE(tree->sections[0].items.empty());
  QorLink(tree.get());
  EXPECT_EQ(QorFix(tree.get(), 0, 0), 0);  // the generators report the missing packet
  EXPECT_EQ(tree->packet, nullptr);
  // With no items, the ids in use are just those of the predefined constants.
  EXPECT_EQ(tree->idCount, uint32_t(QOR_PREDEFINED_CONSTANTS));
}

TEST(Files, NullTreesAreIgnored) {
  QorLink(nullptr);
  // The result -1 differs from 0, so a caller cannot take a null tree for a successful fix.
  EXPECT_EQ(QorFix(nullptr, 0, 0), -1);
  QorFreeTree(nullptr);
}

TEST(Files, TheBuiltInLoggerWritesLinesToStandardError) {
  // Null selects the built-in logger. A LogCapture here would install its own function and leave
  // standard error empty.
  QorSetLogFunc(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(QorParseText("a%d.qor", "P ::= packet { a Foo }"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "a%d.qor(1): error: expected ';' after the declaration of 'a', found '}'\n");
}

}  // namespace
