/*
 * Formats printf-style log lines and passes them to a MediaLog, whose process-wide instance
 * forwards them to the process log.
 */
#include "apps/player/media/MediaLog.h"

#include <cstdarg>
#include <cstdio>

#include "base/processlog/ProcessLog.h"

namespace player_media {

namespace {

class ProcessLogWriter : public MediaLog {
 public:
  void line(int level, const char* tag, const char* file, const char* function, int sourceLine,
            const std::string& text) override {
    // The finished text goes in as an argument of "%s", so a percent sign in it is not read as a
    // format again.
    writeProcessLog(level, file, sourceLine, function, tag, "%s", LogArg::fromString(text.c_str()));
  }
};

}  // namespace

MediaLog& processLog() {
  static ProcessLogWriter writer;
  return writer;
}

void logLine(MediaLog& log, int level, const char* tag, const char* file, const char* function, int sourceLine,
             const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log.line(level, tag, file, function, sourceLine, text);
}

}  // namespace player_media
