// The header that travels with each log text through the log core.
#pragma once

#include <cstdint>

enum LogLevel : int {
  kLevelVerbose = 0,
  kLevelDebug = 1,
  kLevelInfo = 2,
  kLevelWarn = 3,
  kLevelError = 4,
  kLevelFatal = 5,
  kLevelNone = 6,  // the threshold before anyone sets one: nothing is enabled
};

// Wall-clock time since 1970-01-01 UTC.
struct HlogTime {
  int64_t sec = 0;
  int32_t usec = 0;
};

struct LogRecordInfo {
  LogLevel level = kLevelVerbose;
  const char* tag = nullptr;
  const char* fileName = nullptr;
  const char* funcName = nullptr;
  int line = 0;
  HlogTime time;
  int64_t pid = -1;  // -1: filled in by hlogWrite
  int64_t tid = -1;
  int64_t mainTid = -1;
  int traceFlag = 0;
};
