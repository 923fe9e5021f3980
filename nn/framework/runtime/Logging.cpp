/*
 * Turns streamed messages into tagged console lines. A LogMessage gathers its text and, when it
 * ends, hands it to the logger it was given, which cuts it into lines and flushes. Loggers are
 * found through a table per thread, one entry per level, and changing an entry redirects or
 * silences that level for that thread alone. The streams behind the loggers are shared by the
 * whole process.
 */
#include "nn/framework/runtime/Logging.h"

#include <unistd.h>

#include <iostream>

#include "nn/framework/runtime/Check.h"

namespace drav::logging {

namespace {

// Indexed by level, like the colours below; the padding makes text start in the same column at
// every level.
const char* const kTags[LogLevelCount] = {"[VERBOSE]", "[INFO   ]", "[WARNING]", "[ERROR  ]", "[FATAL  ]"};

// Bright white, cyan, yellow, red, red: the console colours of the levels.
const char* const kColours[LogLevelCount] = {"\x1b[97m", "\x1b[96m", "\x1b[93m", "\x1b[91m", "\x1b[91m"};
// Back to the terminal's own foreground colour.
constexpr const char* kColourReset = "\x1b[39m";

// Guards every table lookup: a level outside the enum is a failed check and not a read past an
// array.
int32_t indexOf(LogLevel level) {
  const auto i = static_cast<int32_t>(level);
  DRAV_CHECK(i >= 0 && i < LogLevelCount);
  return i;
}

// The table points into the same object, so a copy would point at the original's loggers. It is
// therefore handed out by reference.
struct ThreadLoggers {
  // Must stay above the loggers: members are initialised in the order they are declared, and the
  // defaults copy this pointer.
  std::ostream* colour = isatty(STDOUT_FILENO) == 1 ? &std::cout : nullptr;
  StdStreamLogger defaults[LogLevelCount] = {
      {LogLevel::Verbose, &std::cout, colour}, {LogLevel::Info, &std::cout, colour},
      {LogLevel::Warning, &std::cout, colour}, {LogLevel::Error, &std::cerr, colour},
      {LogLevel::Fatal, &std::cerr, colour},
  };
  Logger* table[LogLevelCount] = {&defaults[0], &defaults[1], &defaults[2], &defaults[3], &defaults[4]};
  // The verbose, info and warning loggers of a program whose standard output
  // carries its results.
  StdStreamLogger progressToStderr[3] = {{LogLevel::Verbose, &std::cerr, nullptr},
                                         {LogLevel::Info, &std::cerr, nullptr},
                                         {LogLevel::Warning, &std::cerr, nullptr}};
};

ThreadLoggers& threadLoggers() {
  // Built on a thread's first use and destroyed when it ends, so a logger pointer must not outlive
  // the thread it came from.
  thread_local ThreadLoggers loggers;
  return loggers;
}

}  // namespace

const char* LevelTag(LogLevel level) { return kTags[indexOf(level)]; }

StdStreamLogger::StdStreamLogger(LogLevel level, std::ostream* out, std::ostream* colourOut)
    : mLevel(level), mOut(out), mColourOut(colourOut) {}

void StdStreamLogger::Write(const char* text, bool flush) {
  if (text == nullptr || mOut == nullptr) return;
  const int32_t level = indexOf(mLevel);
  // Colour goes to standard output even for error text. std::cerr is tied to std::cout, so writing
  // the text pushes the colour code out first.
  if (mColourOut != nullptr) *mColourOut << kColours[level];
  const char* p = text;
  // "a\n\nb" gives three tagged lines, the middle one empty; 1000 characters without a break give
  // pieces of 999 and 1; an empty text gives none.
  while (*p != '\0') {
    size_t n = 0;
    while (n < MaxLineChars && p[n] != '\0' && p[n] != '\n') ++n;
    *mOut << kTags[level] << ' ';
    mOut->write(p, static_cast<std::streamsize>(n));
    *mOut << '\n';
    p += n;
    // The break that ended the piece belongs to it.
    if (*p == '\n') ++p;
  }
  if (flush) mOut->flush();
  if (mColourOut != nullptr) {
    *mColourOut << kColourReset;
    if (flush) mColourOut->flush();
  }
}

void StdStreamLogger::Flush() {
  if (mOut != nullptr) mOut->flush();
}

Logger* GetLogger(LogLevel level) { return GetLoggerTable(level); }

// A reference, so callers can replace the entry; null silences the level, as LogMessage then
// formats and writes nothing.
Logger*& GetLoggerTable(LogLevel level) { return threadLoggers().table[indexOf(level)]; }

StdStreamLogger& GetDefaultLoggers(LogLevel level) { return threadLoggers().defaults[indexOf(level)]; }

void RouteProgressLinesToStderr(bool shown) {
  ThreadLoggers& loggers = threadLoggers();
  // Each logger's own level picks its entry, so the order of the array does not matter.
  for (StdStreamLogger& logger : loggers.progressToStderr)
    loggers.table[indexOf(logger.Level())] = shown ? &logger : nullptr;
}

LogMessage::LogMessage(Logger* logger, const char* file, int32_t line) : mLogger(logger), mFile(file), mLine(line) {}

// The break added here ends the last line. Text that already ends in one gets an extra line
// holding just the tag.
LogMessage::~LogMessage() {
  if (mLogger == nullptr) return;
  if (mFile != nullptr) mStream << " at " << mFile << " (" << mLine << ")";
  mStream << '\n';
  mLogger->Write(mStream.str().c_str(), true);
}

}  // namespace drav::logging
