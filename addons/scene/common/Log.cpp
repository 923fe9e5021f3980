/*
 * Passes the variable arguments on to vprintf; va_end must follow before returning.
 */
#include "addons/scene/common/Log.h"

#include <cstdarg>
#include <cstdio>

namespace tarvo::engine {

void logPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

}  // namespace tarvo::engine
