// The renderer library's one log function. The library never writes logs
// itself: a line goes to the library's log callback, which no export installs,
// so outside tests nothing is delivered and nothing is formatted.
#pragma once

// Levels of the library's lines; lines above info are dropped.
enum RkRendererLogLevel : int {
  RK_RENDERER_LOG_ERROR = 0,
  RK_RENDERER_LOG_WARNING = 1,
  RK_RENDERER_LOG_INFO = 2,
};

// Receives (level, "PlayerCore", line); the line is valid during the call.
using RkRendererLogCallbackFn = void (*)(int level, const char* tag, const char* line);

// Longest delivered line in bytes, without the terminating NUL.
inline constexpr int kRkRendererLogMaxLineBytes = 5120;

// Writes "[tag][file:line]" (the file's base name) and the message into one
// line and hands it to the callback.
void rkRendererLog(int level, const char* file, int line, const char* function, const char* tag, const char* format,
                   ...) __attribute__((format(printf, 6, 7)));

// True when a line of `level` would be delivered.
bool rkRendererLogEnabled(int level);

// Tests' receiver (null removes it); the shared library exports no way to it.
void rkSetRendererLogCallbackForTesting(RkRendererLogCallbackFn callback);

// The level is checked before any argument is evaluated or formatted.
#define RK_RENDERER_LOG(level, tag, ...)                                                    \
  do {                                                                                      \
    const RkRendererLogLevel rkRendererLogLevel_ = (level);                                 \
    if (rkRendererLogEnabled(rkRendererLogLevel_))                                          \
      rkRendererLog(rkRendererLogLevel_, __FILE__, __LINE__, __func__, (tag), __VA_ARGS__); \
  } while (0)

// printf's argument for an HRESULT printed with "0x%08X".
inline unsigned rkHresultBits(int hr) { return static_cast<unsigned>(hr); }
