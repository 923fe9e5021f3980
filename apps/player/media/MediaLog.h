// Where the image service's lines go: the process log in the host, a list in
// tests. Each line carries its level (2 information, 4 error), the function
// and source line that wrote it, and its tag ("MediaMgr" or "ImageUtils").
#pragma once

#include <string>

namespace player_media {

inline constexpr int kLogInfo = 2;
inline constexpr int kLogError = 4;

class MediaLog {
 public:
  virtual ~MediaLog() = default;
  virtual void line(int level, const char* tag, const char* file, const char* function, int sourceLine,
                    const std::string& text) = 0;
};

// Writes through the process log front end (writeProcessLog).
MediaLog& processLog();

// Formats printf-style and hands the line to `log`.
void logLine(MediaLog& log, int level, const char* tag, const char* file, const char* function, int sourceLine,
             const char* format, ...) __attribute__((format(printf, 7, 8)));

}  // namespace player_media

// One line with the writer's file, function and source line.
#define MEDIA_LOG(log, level, tag, ...) \
  ::player_media::logLine((log), (level), (tag), __FILE__, __func__, __LINE__, __VA_ARGS__)
