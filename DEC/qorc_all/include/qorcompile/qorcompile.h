#pragma once

#include "platform/export.h"

/// The log function of a compile: a level, a printf-style format and its arguments. Levels:
/// 255 a source file begins and 254 an included file has ended (the format is then the file's
/// name, printed unchanged: a '%' in it is no conversion, and there are no arguments); 8 a plain
/// message (progress, usage, errors in the source); 0 a warning; 1 fatal; 2 debug.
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
/// fatal (level 1) message, or a file that cannot be written. The two files are written to
/// temporary files first and then put in place together, so a failed build leaves the files of
/// an earlier build as they were. Calls are serialised: one compile runs at a time.
TALVEX_EXPORT int main_qorentry(int argc, char** argv, QorLogFunc log);

}  // extern "C"
