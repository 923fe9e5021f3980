// Starts `threads` threads that wait at one gate and then run `work` (with
// their number) at the same moment, for tests of what threads race on; returns
// when all have finished.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace rk_lorvex::testing {

inline void runTogether(int threads, const std::function<void(int)>& work) {
  std::atomic<int> waiting{threads};
  std::vector<std::thread> started;
  for (int t = 0; t < threads; ++t) {
    started.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      work(t);
    });
  }
  for (std::thread& thread : started) thread.join();
}

}  // namespace rk_lorvex::testing
