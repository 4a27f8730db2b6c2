#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../../testing/include/testing/fake_session.h"

/// A session whose folder is a temporary folder of this fuzzing process, made on first use and
/// removed when the process exits.
inline testing_support::FakeSession& FuzzSession() {
  static testing_support::FakeSession* session = [] {
    char pattern[] = "/tmp/talvex-fuzz-XXXXXX";
    auto* s = new testing_support::FakeSession();
    if (!mkdtemp(pattern)) std::abort();
    s->sessionDir = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(FuzzSession().sessionDir, ec);
    });
    return s;
  }();
  return *session;
}

/// Replaces the file `name` of the session folder with `bytes`; an empty name removes nothing.
inline void PutFile(const std::string& name, const uint8_t* bytes, size_t size) {
  const std::string path = FuzzSession().sessionDir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(bytes, 1, size, f) != size) std::abort();
  std::fclose(f);
}

inline void RemoveFile(const std::string& name) {
  std::remove((FuzzSession().sessionDir + "/" + name).c_str());
}
