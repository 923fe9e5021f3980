#include "platform/raster/RowBands.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::raster {
namespace {

// Below this many pixels a band is not worth a thread switch.
constexpr int64_t kMinPixelsPerBand = 32 * 1024;

// Cuts rows [first, end) into bands that shrink as the rows run out, each a
// share of what is left and none below minRows (but the last): the threads
// take the large bands first and finish together on the small ones, however
// late one of them starts. starts gets each band's first row, then end.
void cutBands(int first, int end, int threads, int minRows, std::vector<int>& starts) {
  starts.clear();
  for (int at = first; at < end;) {
    starts.push_back(at);
    const int left = end - at;
    at += std::min(left, std::max(minRows, left / (2 * threads)));
  }
  starts.push_back(end);
}

class RowBandPool {
 public:
  // Runs the job, or returns false when the pool is busy (another draw, or a
  // band of this one) so that the caller runs it alone.
  bool run(int first, int end, int minRows, int threads, const std::function<void(int, int)>& body) {
    std::unique_lock job(jobMutex_, std::try_to_lock);
    if (!job.owns_lock()) return false;
    {
      std::lock_guard lock(mutex_);
      while (static_cast<int>(workers_.size()) < threads - 1) workers_.emplace_back([this] { workerLoop(); });
      body_ = &body;
      cutBands(first, end, threads, minRows, starts_);
      bands_ = static_cast<int>(starts_.size()) - 1;
      next_.store(0);
      done_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    runBands();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return done_ == bands_ && busy_ == 0; });
    body_ = nullptr;
    return true;
  }

 private:
  void workerLoop() {
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen && body_; });
      seen = generation_;
      ++busy_;
      lock.unlock();
      runBands();
      lock.lock();
      --busy_;
      if (busy_ == 0) finished_.notify_all();
    }
  }

  // Takes bands until none is left. body_, starts_ and bands_ do not change
  // while anyone is inside (run waits for busy_ to reach 0).
  void runBands() {
    for (int band = next_.fetch_add(1); band < bands_; band = next_.fetch_add(1)) {
      const int from = starts_[band], to = starts_[band + 1];
      if (from < to) (*body_)(from, to);
      std::lock_guard lock(mutex_);
      if (++done_ == bands_) finished_.notify_all();
    }
  }

  std::mutex jobMutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::vector<std::thread> workers_;
  const std::function<void(int, int)>* body_ = nullptr;
  std::vector<int> starts_;
  int bands_ = 0;
  std::atomic<int> next_{0};
  int done_ = 0;
  int busy_ = 0;
  uint64_t generation_ = 0;
};

RowBandPool& pool() {
  // Never destroyed: its workers wait for work until the process ends, and a
  // draw may still run while static objects are being torn down.
  static RowBandPool* const instance = new RowBandPool;
  return *instance;
}

}  // namespace

int rowBandThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::clamp(CPU_COUNT(&set), 1, kMaxRowBandThreads);
}

void forEachRowBand(int first, int end, int64_t pixelsPerRow, const std::function<void(int, int)>& body) {
  if (first >= end) return;
  const int64_t perRow = std::max<int64_t>(pixelsPerRow, 1);
  const int64_t pixels = int64_t{end - first} * perRow;
  const int threads = pixels >= 2 * kMinPixelsPerBand ? rowBandThreads() : 1;
  if (threads > 1) {
    const int minRows = static_cast<int>(std::min<int64_t>(end - first, (kMinPixelsPerBand + perRow - 1) / perRow));
    if (pool().run(first, end, minRows, threads, body)) return;
  }
  body(first, end);
}

}  // namespace platform::raster
