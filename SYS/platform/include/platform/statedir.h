#pragma once

#include <filesystem>
#include <string_view>

#include "platform/export.h"

/// The per-user state folder that holds the system's fixed log files:
/// $TALVEX_STATE_DIR, else ${XDG_STATE_HOME:-~/.local/state}/talvex/.
namespace statedir {

/// The folder, created when missing; empty when it cannot be made.
TALVEX_EXPORT std::filesystem::path Folder();

/// Appends text to the named file of the folder, creating it with mode 0600; a symbolic link in
/// the file's place is refused. 0, or -1 when the file cannot be opened or written.
TALVEX_EXPORT int AppendToFile(std::string_view fileName, std::string_view text);

}  // namespace statedir
