// A main-thread poster for adapter tests: the work waits in a queue until
// the test runs it.
#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "plugins/liveplayer/MainThreadPoster.h"

namespace liveplayer::testing {

struct PostedWork {
  std::deque<std::function<void()>> tasks;

  MainThreadPoster poster() {
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void runAll() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
};

}  // namespace liveplayer::testing
