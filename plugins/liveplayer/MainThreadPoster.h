// Moves work to the plug-in's main thread. An instance gives its adapter one
// that posts through the runtime's call-on-main-thread; tests may run the
// work in place. An empty poster runs it in place.
#pragma once

#include <functional>

namespace liveplayer {

using MainThreadPoster = std::function<void(std::function<void()>)>;

}  // namespace liveplayer
