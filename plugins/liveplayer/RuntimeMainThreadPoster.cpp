/*
 * Carries a std::function through the runtime's plain callback: the work moves to the heap, its
 * pointer travels as user data, and runPosted takes it back.
 */
#include "plugins/liveplayer/RuntimeMainThreadPoster.h"

#include <memory>
#include <utility>

#include "platform/pepper/CompletionCallback.h"
#include "platform/pepper/Module.h"

namespace liveplayer {

namespace {

void runPosted(void* userData, int32_t result) {
  // Ownership is taken before the result is checked, so work that is not run is freed too.
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(userData));
  if (result == PP_OK) (*work)();
}

}  // namespace

MainThreadPoster runtimeMainThreadPoster() {
  return [](std::function<void()> work) {
    pp::Module* module = pp::Module::Get();
    if (!module || !module->core()) return;
    auto* posted = new std::function<void()>(std::move(work));
    module->core()->CallOnMainThread(0, pp::CompletionCallback(&runPosted, posted), PP_OK);
  };
}

}  // namespace liveplayer
