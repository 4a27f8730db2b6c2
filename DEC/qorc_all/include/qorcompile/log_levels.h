#pragma once

/// The levels of the compiler's log function (the first argument of QorLogFunc and
/// QorCompilerLogFunc), as the driver, the generators and both loggers know them.
enum _EQorLogLevel : int {
  QOR_LOG_FILE_BEGINS = 255,   ///< a source file begins: the text is its name, with no arguments
  QOR_LOG_FILE_ENDS = 254,     ///< that file has ended: the text is its name, with no arguments
  QOR_LOG_MESSAGE = 8,         ///< plain message: progress, usage, errors in the source
  QOR_LOG_WARNING = 0,         ///< internal errors of the generators, unsupported expressions
  QOR_LOG_FATAL = 1,           ///< fatal: the build fails
  QOR_LOG_DEBUG = 2,           ///< debug, as the built-in logger knows it
  QOR_LOG_CONSOLE_DEBUG = -1,  ///< debug, as the console compiler's logger knows it
};

/// What a logger prints before a message of `level`: "WARNING: ", "FATAL: ", or "DEBUG: " for the
/// logger's own debug level (QOR_LOG_DEBUG or QOR_LOG_CONSOLE_DEBUG); "" for any other level.
constexpr const char* QorLogPrefix(int level, int debugLevel) {
  if (level == QOR_LOG_WARNING) return "WARNING: ";
  if (level == QOR_LOG_FATAL) return "FATAL: ";
  if (level == debugLevel) return "DEBUG: ";
  return "";
}

/// True for the two levels whose text is a file name, printed as it is (a "%" in it is no
/// conversion).
constexpr bool QorLogIsFileName(int level) {
  return level == QOR_LOG_FILE_BEGINS || level == QOR_LOG_FILE_ENDS;
}
