#pragma once

#include "platform/export.h"
#include "qorcompile/log_levels.h"

/// The log function of a compile: a level (qorcompile/log_levels.h), a printf-style format and its
/// arguments. At QOR_LOG_FILE_BEGINS and QOR_LOG_FILE_ENDS the format is a file's name, printed
/// unchanged (a '%' in it is no conversion), and there are no arguments.
typedef void (*QorLogFunc)(int level, const char* format, ...);

extern "C" {

/// Compiles the QOR.1 source argv[1] and the files it includes into the protocol's catalogue
/// (".cti") and decoder program (".din"), named after the source's path up to its first ".qor"
/// (the whole path when it has none). argv[0] is not read. Options from argv[2]: "-i" or "-I"
/// and a directory searched for included files, in the order given; a file is looked up as named
/// (relative to the current directory) and then in each directory. Every message goes through log
/// (NULL: the built-in logger on the standard error stream), ending with
/// "============Build successfully==========" when both files were written.
///
/// Returns 0 when both files were built and put in place, -1 otherwise: no source, a wrong
/// option, a file that cannot be found or parsed, a link or check error, a generator error, a
/// fatal (QOR_LOG_FATAL) message, or a file that cannot be written. The two files are written to
/// temporary files first and then put in place together, so a failed build leaves the files of
/// an earlier build as they were. Calls are serialised: one compile runs at a time.
TALVEX_EXPORT int main_qorentry(int argc, char** argv, QorLogFunc log);

}  // extern "C"
