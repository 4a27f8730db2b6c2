#pragma once

#include "qorcompile/compiler_log.h"

/// The log function of one compile, handed to the parser and the generators: it forwards every
/// message to the caller's function and remembers whether a fatal one was sent.
namespace qordriver {

/// Starts a compile's log: messages go to target (NULL: the built-in logger) and the fatal mark is
/// cleared.
void BeginLog(QorCompilerLogFunc target);

/// The log function. A file name (QorLogIsFileName) is passed on as it is; other messages are
/// formatted here and passed on as one text.
void Log(int level, const char* format, ...);

/// True when a QOR_LOG_FATAL message was logged since BeginLog.
bool FatalLogged();

}  // namespace qordriver
