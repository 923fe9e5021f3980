/*
 * Reports a failed check's expression and place, then aborts without returning to the caller.
 */
#include "addons/scene/binding/Check.h"

#include <cstdio>
#include <cstdlib>

namespace ky::internal {

void checkFailed(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, expression);
  std::fflush(stderr);
  std::abort();
}

}  // namespace ky::internal
