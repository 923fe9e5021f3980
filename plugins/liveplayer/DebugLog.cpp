#include "plugins/liveplayer/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/debugout/DebugOutput.h"

namespace liveplayer {

void debugLog(const char* format, ...) {
  char buffer[kDebugLogBufferSize] = {};
  va_list args;
  va_start(args, format);
  // One byte stays free for the line feed, one for the zero.
  std::vsnprintf(buffer, sizeof(buffer) - 1, format, args);
  va_end(args);
  const size_t length = std::strlen(buffer);
  buffer[length] = '\n';
  buffer[length + 1] = '\0';
  platform::debugout::OutputDebugStringA(buffer);
}

}  // namespace liveplayer
