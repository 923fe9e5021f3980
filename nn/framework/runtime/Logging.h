// The framework's five-level console logger: verbose, info and warning lines
// go to standard output, error and fatal lines to standard error, each line
// tagged with its level. Every thread has its own loggers, so writing takes
// no lock.
#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>

namespace drav::logging {

enum class LogLevel : int32_t { Verbose = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };
inline constexpr int32_t LogLevelCount = 5;

// The tag that starts each line of a level, nine characters ("[INFO   ]").
const char* LevelTag(LogLevel level);

class Logger {
 public:
  virtual ~Logger() = default;
  // Writes `text` (null: nothing); flushes the output when `flush` is set.
  virtual void Write(const char* text, bool flush) = 0;
  virtual void Flush() {}
};

// Writes each line of a text as the level's tag, a space and the line. A
// line ends at a line break, at the end of the text or after 999
// characters, so a trailing break adds no empty line and a long line is cut
// into tagged pieces.
class StdStreamLogger : public Logger {
 public:
  static constexpr size_t MaxLineChars = 999;

  // `colourOut`: where the level's ANSI colour goes around each write
  // (standard output when that is a terminal), or null for none.
  StdStreamLogger(LogLevel level, std::ostream* out, std::ostream* colourOut);

  void Write(const char* text, bool flush) override;
  void Flush() override;

  LogLevel Level() const { return mLevel; }

 private:
  LogLevel mLevel;
  std::ostream* mOut;
  std::ostream* mColourOut;
};

// The calling thread's logger for a level (its table entry).
Logger* GetLogger(LogLevel level);
// The calling thread's table entry itself, which starts as its default.
Logger*& GetLoggerTable(LogLevel level);
// The calling thread's default logger of a level, made on first use.
StdStreamLogger& GetDefaultLoggers(LogLevel level);
// For a program whose standard output carries its results: the calling
// thread's verbose, info and warning lines go to standard error when `shown`,
// else nowhere. Error and fatal lines keep their way; other threads keep
// their loggers.
void RouteProgressLinesToStderr(bool shown);

// One message: text streamed into it is written, with a line break, to its
// logger when the message ends. With a source file, " at <file> (<line>)"
// follows the text. Without a logger nothing is formatted.
class LogMessage {
 public:
  LogMessage(Logger* logger, const char* file, int32_t line);
  virtual ~LogMessage();

  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  template <class T>
  LogMessage& operator<<(const T& value) {
    if (mLogger != nullptr) mStream << value;
    return *this;
  }

 private:
  std::ostringstream mStream;
  Logger* mLogger;
  const char* mFile;
  int32_t mLine;
};

}  // namespace drav::logging

// A message to the calling thread's logger of a level:
//   DRAV_LOG(Error) << "text " << value;
#define DRAV_LOG(level) \
  ::drav::logging::LogMessage(::drav::logging::GetLogger(::drav::logging::LogLevel::level), nullptr, 0)
