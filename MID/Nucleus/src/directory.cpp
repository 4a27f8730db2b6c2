#include "Nucleus/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Works relative to open folder handles, never through path strings, so a folder that is swapped
// for a symbolic link while the walk runs is not followed either. Takes ownership of folder.
bool EmptyFolder(int folder, bool removeFolders) {
  DIR* listing = fdopendir(folder);
  if (listing == nullptr) {
    close(folder);
    return false;
  }
  bool ok = true;
  while (dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (name[0] == '.') continue;
    if (!ok) continue;
    struct stat info {};
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) ok = false;  // gone already is as good as deleted
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      const int child = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || !EmptyFolder(child, removeFolders)) {
        ok = false;
      } else if (removeFolders && unlinkat(folder, name, AT_REMOVEDIR) != 0) {
        ok = false;
      }
    } else if (unlinkat(folder, name, 0) != 0) {
      // Files, and links to anything, go as directory entries: a read-only file needs no
      // attribute change here, and a link's target is never reached.
      ok = false;
    }
  }
  closedir(listing);
  return ok;
}

bool IsFilesystemRoot(int folder) {
  struct stat self {
  }, root{};
  return fstat(folder, &self) == 0 && stat("/", &root) == 0 && self.st_dev == root.st_dev &&
         self.st_ino == root.st_ino;
}

}  // namespace

bool DeleteDirectoryEx(const std::string& path, bool removeRoot) {
  if (path.size() < 4 || path.find('\0') != std::string::npos) return false;
  // A trailing separator would make the system follow a final symbolic link.
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return false;
  if (IsFilesystemRoot(handle)) {
    close(handle);
    return false;
  }
  bool ok = EmptyFolder(handle, removeRoot);
  if (removeRoot && ok) ok = rmdir(folder.c_str()) == 0;
  return ok;
}
