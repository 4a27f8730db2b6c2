#pragma once

#include "platform/export.h"

/// The compiler-wide log function: a level, a printf-style format and its arguments. Levels: 255 a
/// source file begins, 254 it ended, 8 a plain message (progress, usage, errors in the source),
/// 0 a warning (internal errors of the generators, unsupported expressions), 1 fatal, 2 debug.
typedef void (*QorCompilerLogFunc)(int level, const char* format, ...);

/// The function the generators report through: the one last set, or the built-in logger.
TALVEX_EXPORT QorCompilerLogFunc QorCompilerLog();

/// Sets the compiler-wide log function; NULL selects the built-in logger. One process-wide value:
/// a compile runs one at a time.
TALVEX_EXPORT void QorSetCompilerLog(QorCompilerLogFunc log);

/// The built-in logger, on the standard error stream: level 255 prints nothing; level 0 prints
/// "WARNING: ", 1 "FATAL: ", 2 "DEBUG: ", any other level no prefix; then the formatted text and
/// "\n".
TALVEX_EXPORT void QorBuiltInLog(int level, const char* format, ...);
