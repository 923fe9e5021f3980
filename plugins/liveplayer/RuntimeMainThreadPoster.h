// The poster an instance gives its adapter (MainThreadPoster.h): the work
// goes through the runtime's call-on-main-thread and runs there unless the
// runtime drops it. Any thread; it touches no instance, so it stays safe
// while an instance goes.
#pragma once

#include "plugins/liveplayer/MainThreadPoster.h"

namespace liveplayer {

MainThreadPoster runtimeMainThreadPoster();

}  // namespace liveplayer
