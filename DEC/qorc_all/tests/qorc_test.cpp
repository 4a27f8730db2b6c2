// The console compiler qorc as a program: its exit status, standard output and the log on the
// standard error stream.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

// POSIX leaves this declaration to the program. Qorc passes it to posix_spawn so that the child
// runs with the test's own environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// What one run leaves behind; the default value stands when the program could not be run.
struct Outcome {
  // Also -1 when a signal ended the program. A normal exit gives 0 to 255, so -1 cannot be
  // mistaken for one.
  int status = -1;  // exit status
  std::string out;
  std::string err;
};

// Reads to the end of the pipe and closes fd, so the caller must not use it again. The end comes
// only once every copy of the write end is closed, the parent's own included.
std::string Drain(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  ::close(fd);
  // A read error ends the loop as the end of the data does, and what was read up to then is
  // returned.
  return text;
}

// Runs bin/qorc of the installation tree with args in dir.
Outcome Qorc(const fs::path& dir, std::vector<std::string> args) {
  Outcome o;
  int out[2], err[2];
  // Without both pipes nothing is started, and the caller sees the status -1.
  if (::pipe(out) != 0 || ::pipe(err) != 0) return o;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they are added: its standard output and error
  // become the write ends, then it closes the read ends, which are for the parent alone.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  // Lets the cases name files relative to dir, such as a.qor and inc, so the expected log does not
  // contain the temporary path.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::string program = std::string(TALVEX_TREE) + "/bin/qorc";
  // By convention the first argument is the program's own name, so the cases list just what
  // follows it.
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change from here until the program
  // is started.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Returns an error number instead of setting errno; it is looked at after the pipes have been
  // emptied and closed.
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The actions are no longer needed once the call has returned. Closing the parent's write ends
  // next is what lets Drain reach the end of the data, even when no child was started.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // Small outputs: the pipes hold them all, so reading one after the other cannot block.
  o.out = Drain(out[0]);
  o.err = Drain(err[0]);
  // No child exists in this case and pid is not set, and waitpid with -1 would wait for any child
  // of the test.
  if (spawned != 0) return o;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return o;
}

// Binary mode keeps the line ends as given. The stream is a temporary, so the file is written out
// and closed before the function returns; its directory must already exist.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The cases run in order in one directory, so files made by one are still there for the next and
// for the checks at the end.
TEST(Qorc, CommandLinesAndTheirLog) {
  testing_support::TempDir dir;
  // t.qor exists only under inc, so the same source builds with "-i inc" and fails without it.
  Write(dir.path() / "a.qor", "#include \"t.qor\"\nP ::= packet { x T; }\n");
  fs::create_directories(dir.path() / "inc");
  Write(dir.path() / "inc" / "t.qor", "T ::= decbyte;\n");
  // The semicolon after decbyte is left out to give the syntax error.
  Write(dir.path() / "bad.qor", "P ::= packet { x decbyte }\n");
  Write(dir.path() / "c1.qor", "#include \"c2.qor\"\nP ::= packet { x T; }\n");
  Write(dir.path() / "c2.qor", "#include \"c1.qor\"\nT ::= decbyte;\n");
  // A directory whose name itself ends in .qor, to show where the output name is cut.
  fs::create_directories(dir.path() / "p.qor");
  Write(dir.path() / "p.qor" / "x.qor", "P ::= packet { x decbyte; }\n");
  Write(dir.path() / "gen.qor", "var s string;\nP ::= packet {\n a string(\" \");\n s = a;\n}\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // The exit status keeps only the low 8 bits, so 255 is what an exit value of -1 looks like
    // here.
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      // clang-format off
      {"no source: the usage text", {}, 255, "Usag: qorc qor1_file_name -i [included qor1 file path] \n", ""},
      {"a source with its include directory",
       {"a.qor", "-i", "inc"},
       0,
       "",
       "a.qor\nCompiling...\nt.qor\nt.qor\nBegin linking...\n============Build successfully==========\n"},
      {"the include directory missing",
       {"a.qor"},
       1,
       "",
       "a.qor\nCompiling...\nt.qor\nCan not open the file: t.qor\n\nt.qor\nFailed to parse the include file: t.qor ...\n\n"
       "Failed to parse include files...\n\nFailed to parse the file...\n"},
      {"files that include each other",
       {"c1.qor"},
       0,
       "",
       "c1.qor\nCompiling...\nc2.qor\nc1.qor\navoiding to compile the include file: c1.qor\n\nc1.qor\nc2.qor\n"
       "c1.qor\navoiding to compile the include file: c1.qor\n\nc1.qor\nBegin linking...\n"
       "============Build successfully==========\n"},
      {"output names cut at the first .qor",
       {"p.qor/x.qor"},
       0,
       "",
       "p.qor/x.qor\nCompiling...\nBegin linking...\n============Build successfully==========\n"},
      {"an option without its directory",
       {"a.qor", "-i"},
       1,
       "",
       "a.qor\nCompiling...\nParameter is incomplete: -i\nusage: qorparse xx.qor [-i include_dir] \n"},
      {"a syntax error",
       {"bad.qor"},
       1,
       "",
       "bad.qor\nCompiling...\nbad.qor(1): error: *\nFailed to parse the file...\n"},
      {"a generator warning",
       {"gen.qor"},
       1,
       "",
       "gen.qor\nCompiling...\nBegin linking...\nWARNING: (4): error: string value only supports \"==\" operator,s : a\n\n"
       "Failed to generate din file while linking!\n"},
      // clang-format on
  };
  for (const Case& c : cases) {
    Outcome o = Qorc(dir.path(), c.args);
    EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.err;
    EXPECT_EQ(o.out, c.out) << c.what;
    // A "*" stands for the parser's own wording of an error, up to the end of its line.
    const std::string err = c.err;
    // One star is handled for each text. In the syntax error case everything before it must match
    // exactly, the rest of that line may be anything, and from its line break on the text must
    // match again.
    const size_t star = err.find('*');
    if (star == std::string::npos) {
      EXPECT_EQ(o.err, err) << c.what;
    } else {
      EXPECT_EQ(o.err.substr(0, star), err.substr(0, star)) << c.what << "\n" << o.err;
      const size_t eol = o.err.find('\n', star);
      // Both sides start with the line break. If the output ends before one is found, the empty
      // text differs from the expected rest and the case fails.
      EXPECT_EQ(eol == std::string::npos ? "" : o.err.substr(eol), err.substr(star + 1)) << c.what << "\n"
                                                                                         << o.err;
    }
  }
  // a.qor builds in one case and fails in two later ones; its files must still be there
  // afterwards.
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "a.cti"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "a.din"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "p.cti"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "p.din"));
  // "p.qor/x.qor" is cut to "p", so the output lands beside the directory and not in it.
  EXPECT_FALSE(fs::exists(dir.path() / "p.qor" / "x.din"));
  EXPECT_FALSE(fs::exists(dir.path() / "bad.din"));
  // The generator's failure must leave no .cti file behind either.
  EXPECT_FALSE(fs::exists(dir.path() / "gen.cti"));
}

}  // namespace
