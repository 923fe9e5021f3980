#include "nn/framework/runtime/Check.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "nn/framework/runtime/CallStack.h"

namespace drav {

namespace {
// Never destroyed: a thread may fail a check while the process exits.
std::mutex& reportLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}
}  // namespace

// Not inlined, so that the failing function is always the frame below it.
__attribute__((noinline)) void ReportCheckFailure(const char* expression, const char* message, const char* file,
                                                  int32_t line) {
  // Held until the process ends: a second failing thread stops here.
  reportLock().lock();
  std::printf("\n\nDrav check failed!\n");
  if (message != nullptr) std::printf("\nMessage: %s", message);
  std::printf("\nFile: %s", file != nullptr ? file : "");
  std::printf("\nLine: %d", static_cast<int>(line));
  std::printf("\n\nExpression: %s", expression != nullptr ? expression : "");
  std::printf("\n\nProgram terminating!\n\n");
  std::printf("Stack trace:\n");
  CaptureCallStack(1, 5, nullptr, nullptr);
  std::printf("\n\n");
  // No pause for a key: a host without a console would wait forever.
  std::fflush(stdout);
  std::abort();
}

}  // namespace drav
