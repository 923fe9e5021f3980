// The media SDK's process-wide log sink. It composes each line from a tag, a
// source position and a message and hands it, with its level, to the one
// callback that the host registered; it filters nothing, the host decides what
// to keep. Registering a callback also makes RkLog the media core's log sink,
// so core lines reach the same host callback under the tag "PlayerCore".
#pragma once

#include <atomic>

#include "media/common/RkCommonExport.h"
#include "media/common/RkLogLevels.h"

// Implemented by the host. DoLogW runs on the logging thread with no lock held,
// possibly on several threads at once; the line is valid only during the call.
class RK_COMMON_EXPORT IRkLogCallback {
 public:
  virtual ~IRkLogCallback() = default;
  virtual void DoLogW(RkPlayerLogLevel level, const char16_t* line) = 0;
};

class RK_COMMON_EXPORT RkLog {
 public:
  // The one instance, created on first use with no callback and level 1.
  static RkLog& GetInstance();

  RkLog(const RkLog&) = delete;
  // Copy both fields (callback and output level).
  RkLog& operator=(const RkLog& other);
  RkLog& operator=(RkLog&& other);

  // Installs this library as the core's log sink (every time, also for null),
  // then stores the host's callback in place of any earlier one.
  void SetLogCallback(IRkLogCallback* callback);
  IRkLogCallback* GetLogCallback() const;

  // Stores the level and passes the matching core level to the core, which
  // filters its own lines. Lines of the SDK libraries are never filtered here.
  void SetLogOutputLevel(RkPlayerLogLevel level);
  RkPlayerLogLevel GetLogOutputLevel() const;

  // printf-style, narrow UTF-8 strings. The line reads
  // "[tag][file:line,function]message" and ends in CR LF unless the message
  // already ends in LF. Null strings print as empty ones. A null format logs
  // nothing.
  void DoLogA(RkPlayerLogLevel level, const char* tag, const char* file, int line, const char* function,
              const char* format, ...) __attribute__((format(printf, 7, 8)));
  // The same with wide strings (base/text/WideFormat.h rules: %s is wide, %hs
  // narrow). Null tag, file or function parts are left out of the line.
  void DoLogW(RkPlayerLogLevel level, const char16_t* tag, const char16_t* file, int line, const char16_t* function,
              const char16_t* format, ...);
  // A finished message with no source position: "[tag][]message", plus a CR
  // when the message ends in neither CR nor LF.
  void DoLogA(RkPlayerLogLevel level, const char* tag, const char* message);

 private:
  RkLog() = default;
  void DoLog(RkPlayerLogLevel level, const char16_t* tag, const char16_t* file, int line, const char16_t* function,
             const char16_t* message);

  std::atomic<IRkLogCallback*> callback_{nullptr};
  std::atomic<int> outputLevel_{RK_PLAYER_LOG_LEVEL_DEBUG};
};

// Core level (-1 none ... 4 most detailed) to API level; 0 for unknown values.
RK_COMMON_EXPORT RkPlayerLogLevel RkGetLorviLogLevelFromCoreLogLevel(int coreLevel);
// API level to core level; 4 for unknown values.
RK_COMMON_EXPORT int RkGetCoreLogLevelFromLorviLogLevel(int apiLevel);

// The plain C callback that RkLog installs into the core: maps the level and
// logs the core's finished line through the short DoLogA.
void RkCoreLogCallback(int coreLevel, const char* tag, const char* text);
