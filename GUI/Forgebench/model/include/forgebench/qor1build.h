#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/winmsg.h"

/// The compiler's log callback of a build: 255 pushes the file whose compilation begins on the
/// include stack, 254 pops it, 8 writes the text as an output line, every other level writes the
/// top of the include stack directly followed by the text. Each output line (the text, "\n" and
/// the terminating zero, cut to 1024 bytes) is a new[] buffer posted to the build's output window;
/// the receiver frees it with delete[]. Lines of no build in progress are dropped.
void Qor1BuildLog(int level, const char* format, ...);

/// Sends the lines of Qor1BuildLog to output as message (NULL output: lines are dropped) and
/// empties the include stack. A build sets it at its start and clears it at its end.
void Qor1SetBuildOutput(HWND output, UINT message);

/// Runs command with "/bin/sh -c": the command's exit status, 128 + the signal that ended it, or
/// -1 when the shell could not be started.
int RunPostBuildCommand(const std::string& command);

/// Where an output line points: "<file>(<number>)..." gives the file and the number.
struct SOutputJump {
  std::string file;
  int line = 0;
};
/// The file and number of an output line (its first 1024 characters): the text before the first
/// '(' and the decimal digits that start the text between it and the next ')'. Nothing without
/// both parentheses.
std::optional<SOutputJump> ParseOutputJump(std::string_view line);

/// The compile of one source on a worker thread (the build thread): the compiler library with
/// the arguments {"qorc", path, "-i", folder} and Qor1BuildLog, then each post-build command in
/// order, each reported as an output line with its return value, whatever the compiler said.
/// The thread touches only its own copies of the request and posts output lines to the output
/// window. One build runs at a time in the process; the owner joins it (also when destroyed).
class CQor1Builder {
 public:
  struct SRequest {
    std::string path;                   ///< the source
    std::vector<std::string> commands;  ///< the post-build commands
    HWND output = nullptr;              ///< receives the output lines
    UINT message = 0;                   ///< the message that carries an output line
  };

  CQor1Builder() = default;
  ~CQor1Builder() { Join(); }
  CQor1Builder(const CQor1Builder&) = delete;
  CQor1Builder& operator=(const CQor1Builder&) = delete;

  /// Starts a build; false (nothing started) while a build of this or another builder runs.
  bool Start(SRequest request);
  /// True from Start until the build thread has finished its work.
  bool IsRunning() const { return m_running.load(); }
  /// Waits for the build thread, if one was started.
  void Join();

  /// The folder of a source path: up to, not including, its last '/'.
  static std::string FolderOf(const std::string& path);

 private:
  void Run(SRequest request);

  std::thread m_thread;
  std::atomic<bool> m_running{false};
};
