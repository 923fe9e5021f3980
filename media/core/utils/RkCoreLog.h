// The media core's one log function. The core never writes logs itself: every
// line goes to the callback that its host installs with SetLogCallback, after a
// level filter set with SetLogLevel.
#pragma once

#include <cstdint>

#include "media/core/utils/RkCoreExport.h"

// Core log levels; a line is delivered when its level <= the maximum level.
enum RkLogLevel : int32_t {
  RK_LOG_LEVEL_NONE = -1,  // as a maximum: show nothing
  RK_LOG_LEVEL_ERROR = 0,
  RK_LOG_LEVEL_WARNING = 1,
  RK_LOG_LEVEL_INFO = 2,
  RK_LOG_LEVEL_DEBUG = 3,
  RK_LOG_LEVEL_VERBOSE = 4,
};

// Receives every delivered line: (level, "PlayerCore", line). The line is valid
// only during the call.
using RkCoreLogCallbackFn = void (*)(int level, const char* tag, const char* text);

// Longest delivered line in bytes, prefix included, without the terminating NUL.
inline constexpr int kRkCoreLogMaxLineBytes = 5119;

// Formats "[tag][file:line]" followed by the message and hands it to the
// callback. `file` may be a path: only its base name is printed. The function
// name is accepted for the callers' convenience and not printed. No allocation.
void rkCoreLog(int level, const char* file, int line, const char* function, const char* tag, const char* format,
               ...) __attribute__((format(printf, 6, 7)));

// The current maximum level (2 until SetLogLevel changes it).
int rkGetCoreLogLevel();

// True when a line of `level` would reach a receiver: at or below the maximum
// level and a callback installed. Code that builds text only for a log line
// asks this first.
bool rkCoreLogEnabled(RkLogLevel level);

// The one way core code logs. `level` must be an RkLogLevel (a plain number
// does not convert); the level is checked before the tag, the format or any
// argument is evaluated, so a line that is off costs one check.
#define RK_CORE_LOG(level, tag, ...)                                                   \
  do {                                                                                 \
    const RkLogLevel rkCoreLogLevel_ = (level);                                        \
    if (rkCoreLogEnabled(rkCoreLogLevel_))                                             \
      rkCoreLog(rkCoreLogLevel_, __FILE__, __LINE__, __func__, (tag), __VA_ARGS__); \
  } while (0)

// printf arguments for log lines: "%lld" takes a long long, which int64_t need
// not be; a flag printed with "%s" reads true or false.
inline long long rkLogInt64(int64_t value) { return static_cast<long long>(value); }
inline const char* rkLogBool(bool value) { return value ? "true" : "false"; }

extern "C" {
// Exported: the single receiver of every core line; null switches delivery off.
RK_CORE_EXPORT void SetLogCallback(RkCoreLogCallbackFn callback);
// Exported: maximum level, -1 (none) to 4 (most detailed).
RK_CORE_EXPORT void SetLogLevel(int level);
}
