#pragma once

#include <string>

#include "platform/export.h"

/// Deletes the files below the folder path, sub-folder by sub-folder. Entries whose names begin
/// with "." are skipped (so a folder holding one is not removed). A symbolic link inside the tree
/// is deleted as the link itself: nothing outside the tree is touched. After the first failure
/// nothing further is deleted. With removeRoot the emptied sub-folders and the folder itself are
/// removed too, and the result is true only when every deletion and removal succeeded; without it
/// the folders stay and the result tells whether every file was deleted.
/// False, with nothing touched, for a path shorter than 4 characters, one that names no folder,
/// one whose last component is a symbolic link, and the filesystem root however it is written.
TALVEX_EXPORT bool DeleteDirectoryEx(const std::string& path, bool removeRoot);
