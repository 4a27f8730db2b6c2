#pragma once

#include <optional>
#include <string_view>

#include "platform/export.h"

/// The text of an integer field: an optional sign and decimal digits, with blanks around them;
/// nothing when the text is anything else or the number does not fit a long.
TALVEX_EXPORT std::optional<long> ParseIntegerField(std::string_view text);
