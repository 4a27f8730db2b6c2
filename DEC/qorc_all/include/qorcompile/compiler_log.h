#pragma once

#include "platform/export.h"
#include "qorcompile/log_levels.h"

/// The compiler-wide log function: a level (qorcompile/log_levels.h), a printf-style format and its
/// arguments.
typedef void (*QorCompilerLogFunc)(int level, const char* format, ...);

/// The function the generators report through: the one last set, or the built-in logger.
TALVEX_EXPORT QorCompilerLogFunc QorCompilerLog();

/// Sets the compiler-wide log function; NULL selects the built-in logger. One process-wide value:
/// a compile runs one at a time.
TALVEX_EXPORT void QorSetCompilerLog(QorCompilerLogFunc log);

/// The built-in logger, on the standard error stream: a source file's beginning prints nothing;
/// other messages print QorLogPrefix(level, QOR_LOG_DEBUG), the formatted text and "\n".
TALVEX_EXPORT void QorBuiltInLog(int level, const char* format, ...);
