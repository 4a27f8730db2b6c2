#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "testing/fake_session.h"
#include "testing/recording_window.h"
#include "testing/temp_dir.h"

class CDecViewBuilder;
class CSessionTrcFileIO;

namespace testing_support {

/// What the decoder views need of a session, made of the real engine: a saved session trace
/// written from a capture file in a temporary session folder and read back, the installed stack
/// "Ethernet_IP.stk" as stack 0 and the session's view builder over the trace. The session's
/// window records what reaches it. Starts the XML library.
class DecoderViewHost : public FakeSession {
 public:
  /// Writes every frame of an Ethernet capture into the trace (frame n of the file is trace frame
  /// n), reopens the trace for reading and makes the builder. Ok() is false when a step fails;
  /// Error() says which.
  explicit DecoderViewHost(const std::filesystem::path& capture);
  ~DecoderViewHost() override;
  DecoderViewHost(const DecoderViewHost&) = delete;
  DecoderViewHost& operator=(const DecoderViewHost&) = delete;

  bool Ok() const { return m_error.empty(); }
  const std::string& Error() const { return m_error; }

  CDecViewBuilder* GetDecViewBuilder() override { return m_builder; }
  RecordingWindow& SessionWindow() { return m_window; }
  uint64_t FrameCount() const { return m_frames; }
  /// The first frame, from `from` on, whose message tree has a protocol node named protocol; -1
  /// when none has (the builder's tree arena then holds the last frame looked at).
  int64_t FindFrame(const char* protocol, uint64_t from = 0);

 private:
  TempDir m_dir;
  RecordingWindow m_window;
  CSessionTrcFileIO* m_trace = nullptr;  // owned
  CDecViewBuilder* m_builder = nullptr;  // owned
  uint64_t m_frames = 0;
  std::string m_error;
};

}  // namespace testing_support
