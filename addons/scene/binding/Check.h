// The binding runtime's assertions. They guard programming errors only (an
// object wrapped twice, a wrap into an object without internal fields, an
// external-memory tally that changed behind the runtime's back), and they
// stay on in every build: a failed one prints the expression, the source
// file and the line on standard error and ends the process.
#pragma once

namespace ky::internal {

[[noreturn]] void checkFailed(const char* expression, const char* file, int line);

}  // namespace ky::internal

#define KY_CHECK(expression) \
  ((expression) ? static_cast<void>(0) : ::ky::internal::checkFailed(#expression, __FILE__, __LINE__))
