/*
 * Chooses the state folder from the environment anew on each call and appends text to files in it;
 * AppendToFile goes through Folder, so the folder is made on demand.
 */
#include "platform/statedir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace statedir {

std::filesystem::path Folder() {
  std::filesystem::path folder;
  // A variable set to an empty string counts as unset and the next choice is tried.
  if (const char* own = std::getenv("TALVEX_STATE_DIR"); own && *own) {
    folder = own;
  } else if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
    folder = std::filesystem::path(xdg) / "talvex";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folder = std::filesystem::path(home) / ".local" / "state" / "talvex";
  } else {
    return {};
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The directory test decides, because create_directories also returns false for a folder that
  // already exists.
  if (!std::filesystem::is_directory(folder, ec)) return {};
  return folder;
}

int AppendToFile(std::string_view fileName, std::string_view text) {
  if (fileName.empty() || fileName.find('/') != std::string_view::npos || fileName == "." || fileName == "..")
    return -1;
  std::filesystem::path folder = Folder();
  if (folder.empty()) return -1;
  std::string path = (folder / std::string(fileName)).string();
  // O_APPEND moves each write to the current end of the file, even when another process has added
  // to it.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // A write may take only part of the text, so the loop continues with the rest.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      ::close(fd);
      return -1;
    }
    p += n;
    left -= size_t(n);
  }
  return ::close(fd) == 0 ? 0 : -1;
}

}  // namespace statedir
