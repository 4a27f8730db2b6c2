// main_qorentry: options, include search and include cycles, the log it gives, the output names,
// and what a failed build leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dissector/cpu.h"
#include "dissector/ctifile.h"
#include "dissector/dinfile.h"
#include "qorcompile/qorcompile.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Each message as "level: text"; a file name (levels 255 and 254) exactly as it was passed.
std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}

// Levels 255 and 254 carry a bare file name in place of a format, so it is stored without
// formatting and a percent sign in it survives. Other messages are cut at 4095 characters.
void Capture(int level, const char* format, ...) {
  std::string text;
  if (level == 255 || level == 254) {
    text = format;
  } else {
    char buf[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    text = buf;
  }
  Messages().push_back(std::to_string(level) + ": " + text);
}

// Compiles with main_qorentry with the arguments after "qorc"; the messages in order.
int Compile(std::vector<std::string> args, QorLogFunc log = &Capture) {
  Messages().clear();
  args.insert(args.begin(), "qorc");
  // argv points into the strings of args, so args must not change after this point. The closing
  // null is not counted in argc, which is args.size().
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return main_qorentry(int(args.size()), argv.data(), log);
}

// A bar follows each message, so searching for a text plus "|" matches only at the end of a
// message.
std::string Joined() {
  std::string all;
  for (const std::string& m : Messages()) all += m + "|";
  return all;
}

// Creates missing parent folders. The temporary stream is closed at the end of the statement, so
// the compiler run that follows finds the text on disk.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists folders as well as files, by name alone. Comparing the whole set also catches leftovers
// that a test did not name.
std::set<std::string> Files(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

const std::string kGood = "P ::= packet { x decbyte; }\n";
const std::string kUsage = "8: usage: qorparse xx.qor [-i include_dir] ";

// Each of these command lines fails with -1 and ends in a usage text, whose wording differs when
// no source is given. The expected lists also fix the order: the source name comes before
// Compiling, and the last case shows that a valid -i pair does not hide a bad option after it.
TEST(Driver, OptionsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> messages;
  } cases[] = {
      {{}, {"8: Compiling...", "8: usage: qorparse filename.qor [-i include_dir] "}},
      {{"a.qor", "-i"}, {"255: a.qor", "8: Compiling...", "8: Parameter is incomplete: -i", kUsage}},
      {{"a.qor", "-x", "dir"}, {"255: a.qor", "8: Compiling...", "8: Unknown parameters: -x\n", kUsage}},
      {{"a.qor", "i", "dir"}, {"255: a.qor", "8: Compiling...", "8: Unknown parameters: i\n", kUsage}},
      {{"a.qor", "-i", "d", "-q", "e"},
       {"255: a.qor", "8: Compiling...", "8: Unknown parameters: -q\n", kUsage}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compile(c.args), -1);
    EXPECT_EQ(Messages(), c.messages);
  }
}

// Compares the complete message list, then reads both outputs back through their own readers, so
// files that exist but cannot be loaded also fail the test.
TEST(Driver, SuccessfulBuildWritesBothFilesBesideTheSource) {
  testing_support::TempDir dir;
  const fs::path src = dir.path() / "a.qor";
  Write(src, kGood);
  EXPECT_EQ(Compile({src.string()}), 0);
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"255: " + src.string(), "8: Compiling...", "8: Begin linking...",
                                      "8: ============Build successfully=========="}));
  EXPECT_EQ(Files(dir.path()), (std::set<std::string>{"a.qor", "a.cti", "a.din"}));

  CDinFile* din = CDinFile::CreateInstance();
  _DinInputInfo* program = nullptr;
  ASSERT_EQ(din->ReadFile((dir.path() / "a.din").c_str(), program), 0);
  EXPECT_EQ(CDinProgram::Check(program), 0);
  din->Delete();
  CCtiFile* cti = CCtiFile::CreateInstance();
  EXPECT_TRUE(cti->ReadFile((dir.path() / "a.cti").c_str()));
  cti->Delete();
}

// The name is cut at the first ".qor" anywhere in the path, so p.qor/x.qor gives p.cti beside the
// folder p.qor and not x.cti inside it. Without ".qor" the extension is added to the whole name,
// and anything after it, such as .txt, is dropped.
TEST(Driver, OutputNamesEndAtTheFirstQorOfThePath) {
  testing_support::TempDir dir;
  struct Case {
    const char* source;
    const char* cti;
    const char* din;
  } cases[] = {
      {"p.qor/x.qor", "p.cti", "p.din"},
      {"proto", "proto.cti", "proto.din"},
      {"b.qor.txt", "b.cti", "b.din"},
  };
  for (const Case& c : cases) {
    Write(dir.path() / c.source, kGood);
    EXPECT_EQ(Compile({(dir.path() / c.source).string()}), 0) << c.source << Joined();
    EXPECT_TRUE(fs::is_regular_file(dir.path() / c.cti)) << c.source;
    EXPECT_TRUE(fs::is_regular_file(dir.path() / c.din)) << c.source;
  }
}

// d1 exists but lacks t.qor, so the search has to go on to d2. The first run also shows that -I is
// taken like -i.
TEST(Driver, IncludesAreSearchedInTheDirectoriesInOrder) {
  testing_support::TempDir dir;
  const fs::path src = dir.path() / "main" / "a.qor";
  Write(src, "#include \"t.qor\"\nP ::= packet { x T; }\n");
  Write(dir.path() / "d2" / "t.qor", "T ::= decbyte;\n");
  Write(dir.path() / "d1" / "other.qor", "U ::= decbyte;\n");
  const std::string d1 = (dir.path() / "d1").string(), d2 = (dir.path() / "d2").string();

  EXPECT_EQ(Compile({src.string(), "-i", d1, "-I", d2}), 0) << Joined();
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"255: " + src.string(), "8: Compiling...", "255: t.qor", "254: t.qor",
                                      "8: Begin linking...", "8: ============Build successfully=========="}));

  // Without d2 the include is not found. The end of the file at level 254 is still reported, and
  // then each layer adds its own message on the way out: the include, the includes as a whole, the
  // source.
  EXPECT_EQ(Compile({src.string(), "-i", d1}), -1);
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "255: " + src.string(), "8: Compiling...", "255: t.qor", "8: Can not open the file: t.qor\n",
                "254: t.qor", "8: Failed to parse the include file: t.qor ...\n",
                "8: Failed to parse include files...\n", "8: Failed to parse the file..."}));
}

// A directory named with or without its trailing separator names the same files.
TEST(Driver, IncludeDirectoriesGetTheirSeparator) {
  // t.qor includes itself, so the message about avoiding it shows the path that was built from the
  // directory. Both spellings must give inc + "/t.qor", with a single separator.
  testing_support::TempDir dir;
  const fs::path src = dir.path() / "a.qor";
  Write(src, "#include \"t.qor\"\nP ::= packet { x T; }\n");
  Write(dir.path() / "inc" / "t.qor", "#include \"t.qor\"\nT ::= decbyte;\n");
  const std::string inc = (dir.path() / "inc").string();
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-I", inc}, {"-i", inc + "/"}}) {
    std::vector<std::string> args{src.string()};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(Compile(args), 0) << Joined();
    EXPECT_NE(Joined().find("8: avoiding to compile the include file: " + inc + "/t.qor\n|"),
              std::string::npos)
        << Joined();
  }
}

// Files that include each other are each parsed once; an include met again only says so.
TEST(Driver, IncludeCyclesParseEachFileOnce) {
  testing_support::TempDir dir;
  const std::string d = dir.path().string();
  Write(dir.path() / "a.qor", "#include \"b.qor\"\nP ::= packet { x T; }\n");
  Write(dir.path() / "b.qor", "#include \"a.qor\"\nT ::= decbyte;\n");
  EXPECT_EQ(Compile({d + "/a.qor", "-i", d}), 0) << Joined();
  const std::string avoiding = "8: avoiding to compile the include file: " + d + "/a.qor\n";
  // a.qor appears twice as an avoided include. It is first met while the includes of b.qor are
  // processed; then b.qor's items, its include among them, move to the end of a.qor's section and
  // are walked again there.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"255: " + d + "/a.qor", "8: Compiling...", "255: b.qor",
                                                  "255: a.qor", avoiding, "254: a.qor", "254: b.qor",
                                                  "255: a.qor", avoiding, "254: a.qor", "8: Begin linking...",
                                                  "8: ============Build successfully=========="}));
}

// A failed build reports -1, never the success line, and leaves the earlier build's two files as
// they were, with no temporary file beside them.
TEST(Driver, FailedBuildsLeaveTheEarlierFiles) {
  struct Case {
    const char* what;
    std::string source;
    const char* message;
  } cases[] = {
      {"a syntax error", "P ::= packet { x decbyte }\n", "8: Failed to parse the file..."},
      {"a link error", "P ::= packet { x Nothing; }\n", "8: Failed to fix the file..."},
      {"a generator error", "var s string;\nP ::= packet { a string(\" \"); s = a; }\n",
       "8: Failed to generate din file while linking!"},
  };
  // Each case starts in a fresh folder with a good build, then overwrites the source with the
  // failing text, so the two outputs present are known to come from the first run.
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    const fs::path src = dir.path() / "a.qor";
    Write(src, kGood);
    ASSERT_EQ(Compile({src.string()}), 0);
    const std::string cti = Read(dir.path() / "a.cti"), din = Read(dir.path() / "a.din");
    Write(src, c.source);
    EXPECT_EQ(Compile({src.string()}), -1) << c.what;
    EXPECT_NE(Joined().find(std::string(c.message) + "|"), std::string::npos) << c.what << Joined();
    EXPECT_EQ(Joined().find("Build successfully"), std::string::npos) << c.what;
    EXPECT_EQ(Read(dir.path() / "a.cti"), cti) << c.what;
    EXPECT_EQ(Read(dir.path() / "a.din"), din) << c.what;
    EXPECT_EQ(Files(dir.path()), (std::set<std::string>{"a.qor", "a.cti", "a.din"})) << c.what;
  }
}

TEST(Driver, FilesThatCannotBePutInPlaceFailTheBuild) {
  {
    // The program's name is taken by a folder: nothing changes, the earlier catalogue stays.
    testing_support::TempDir dir;
    const fs::path src = dir.path() / "a.qor";
    Write(src, kGood);
    Write(dir.path() / "a.cti", "old catalogue");
    // The folder holds x, so it is not empty and cannot be replaced or removed as an empty one
    // could.
    fs::create_directories(dir.path() / "a.din" / "x");
    EXPECT_EQ(Compile({src.string()}), -1);
    EXPECT_EQ(Messages().back(), "8: Can not write the file: " + (dir.path() / "a.din").string() + "\n");
    EXPECT_EQ(Read(dir.path() / "a.cti"), "old catalogue");
    EXPECT_EQ(Files(dir.path()), (std::set<std::string>{"a.qor", "a.cti", "a.din"}));
  }
  {
    // The catalogue's name is taken: the new program does not stay without its catalogue.
    testing_support::TempDir dir;
    const fs::path src = dir.path() / "a.qor";
    Write(src, kGood);
    fs::create_directories(dir.path() / "a.cti" / "x");
    EXPECT_EQ(Compile({src.string()}), -1);
    EXPECT_EQ(Messages().back(), "8: Can not write the file: " + (dir.path() / "a.cti").string() + "\n");
    // a.din is absent from the set: with the catalogue blocked, the program must not be left in
    // place.
    EXPECT_EQ(Files(dir.path()), (std::set<std::string>{"a.qor", "a.cti"}));
  }
}

// File names are passed on unformatted, also to the built-in logger.
TEST(Driver, FileNamesWithPercentSignsArePrintedAsTheyAre) {
  testing_support::TempDir dir;
  const fs::path src = dir.path() / "a%s.qor";
  // Used as a format, %s would read an argument that was never passed and %n would write through
  // one, so these names are a strict check that names travel as plain text.
  Write(src, "#include \"t%n.qor\"\nP ::= packet { x T; }\n");
  Write(dir.path() / "t%n.qor", "T ::= decbyte;\n");
  EXPECT_EQ(Compile({src.string(), "-i", dir.path().string()}), 0) << Joined();
  EXPECT_EQ(Messages()[0], "255: " + src.string());
  EXPECT_EQ(Messages()[2], "255: t%n.qor");

  // A null log selects the built-in logger, which writes to stderr. The expected text has the
  // include's name once, although its begin and end are both reported, and leaves out the source's
  // own name.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Compile({src.string(), "-i", dir.path().string()}, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Compiling...\nt%n.qor\nBegin linking...\n============Build successfully==========\n");
}

}  // namespace
