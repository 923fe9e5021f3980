#include "nn/layers/core/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vorn {

namespace {

// How long an idle worker or a waiting caller polls before it sleeps: a few
// microseconds, enough to catch the next loop of a network run back to back
// on a quiet machine, too short to take a busy machine's cores from others.
constexpr int kSpinRounds = 500;
// A claim takes this share of the indices left per thread: large chunks
// while much is left, single indices at the end. A thread the system
// deschedules while it holds a chunk delays the whole loop until it runs
// again, so the last chunks, the ones nobody else can take over, are the
// smallest.
constexpr int kClaimsPerThread = 4;
// More workers than this are never started, whatever a caller asks.
constexpr int kMaxWorkers = 63;

thread_local bool t_inside_body = false;

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// The processors the calling thread may run on now, at least 1.
int ask_usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return kMaxWorkers + 1;
  return std::max(1, CPU_COUNT(&set));
}

// Bumped whenever a pool is made: every thread's view is then stale.
std::atomic<std::uint64_t> g_pool_epoch{1};

// What the calling thread last learned of its processors, and when
// (WorkerPool.h says when it asks again).
struct ProcessorView {
  int processors = 0;
  int thread_count = 0;  // asked for by the loop that last looked
  int loops_left = 0;    // loops before the next look
  std::uint64_t epoch = 0;
};

thread_local ProcessorView t_view;

int usable_processors(int thread_count) {
  ProcessorView& view = t_view;
  const std::uint64_t epoch = g_pool_epoch.load(std::memory_order_relaxed);
  if (view.epoch != epoch || view.thread_count != thread_count || --view.loops_left < 0) {
    view.processors = ask_usable_processors();
    view.thread_count = thread_count;
    view.loops_left = WorkerPool::kLoopsPerProcessorCheck - 1;
    view.epoch = epoch;
  }
  return view.processors;
}

void run_inline(int count, ParallelBody body, void* context) {
  for (int i = 0; i < count; ++i) body(i, context);
}

}  // namespace

struct WorkerPool::Job {
  ParallelBody body = nullptr;
  void* context = nullptr;
  int count = 0;
  int claim_divisor = 1;
  int helpers_wanted = 0;
  std::atomic<int> helpers_joined{0};
  std::atomic<int> next{0};
  std::atomic<int> done{0};
};

WorkerPool::WorkerPool() { g_pool_epoch.fetch_add(1, std::memory_order_relaxed); }

WorkerPool& WorkerPool::shared() {
  static WorkerPool pool;
  return pool;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(state_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

int WorkerPool::worker_count() {
  std::lock_guard<std::mutex> lock(state_);
  return static_cast<int>(workers_.size());
}

void WorkerPool::ensure_workers(int wanted) {
  // Called with state_ held.
  wanted = std::min(wanted, kMaxWorkers);
  while (static_cast<int>(workers_.size()) < wanted) workers_.emplace_back([this] { worker_loop(); });
}

void WorkerPool::work_on(Job& job) {
  const bool was_inside = t_inside_body;
  t_inside_body = true;
  int start = job.next.load(std::memory_order_relaxed);
  for (;;) {
    if (start >= job.count) break;
    const int chunk = std::max(1, (job.count - start) / job.claim_divisor);
    if (!job.next.compare_exchange_weak(start, start + chunk, std::memory_order_relaxed)) continue;
    const int end = start + chunk;
    for (int i = start; i < end; ++i) job.body(i, job.context);
    const int finished = end - start;
    if (job.done.fetch_add(finished, std::memory_order_acq_rel) + finished == job.count) job.done.notify_all();
    start = job.next.load(std::memory_order_relaxed);
  }
  t_inside_body = was_inside;
}

void WorkerPool::worker_loop() {
  std::uint64_t seen = 0;
  for (;;) {
    std::shared_ptr<Job> job;
    // A short poll first, without the lock, then a real sleep.
    for (int round = 0; round < kSpinRounds; ++round) {
      if (generation_.load(std::memory_order_relaxed) != seen) break;
      spin_pause();
    }
    {
      std::unique_lock<std::mutex> lock(state_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_.load(std::memory_order_relaxed);
      job = job_;
    }
    if (job && job->helpers_joined.fetch_add(1, std::memory_order_relaxed) < job->helpers_wanted) work_on(*job);
  }
}

void WorkerPool::run(int count, int thread_count, ParallelBody body, void* context) {
  if (count <= 0) return;
  int threads = std::min(thread_count, count);
  // More threads than the processors the caller may run on only take turns
  // on them, and one that loses its turn inside a chunk holds the loop up
  // for a whole time slice. A loop from inside a body stays on its thread
  // anyway.
  if (threads > 1 && !t_inside_body) threads = std::min(threads, usable_processors(thread_count));
  if (threads <= 1 || t_inside_body) {
    run_inline(count, body, context);
    return;
  }
  std::unique_lock<std::mutex> owner(owner_, std::try_to_lock);
  if (!owner.owns_lock()) {
    run_inline(count, body, context);
    return;
  }

  auto job = std::make_shared<Job>();
  job->body = body;
  job->context = context;
  job->count = count;
  job->claim_divisor = threads * kClaimsPerThread;
  job->helpers_wanted = threads - 1;
  {
    std::lock_guard<std::mutex> lock(state_);
    ensure_workers(threads - 1);
    job_ = job;
    generation_.fetch_add(1, std::memory_order_relaxed);
  }
  for (int k = 0; k < threads - 1; ++k) wake_.notify_one();

  work_on(*job);

  for (int round = 0; round < kSpinRounds; ++round) {
    if (job->done.load(std::memory_order_acquire) == count) break;
    spin_pause();
  }
  for (;;) {
    const int done = job->done.load(std::memory_order_acquire);
    if (done == count) break;
    job->done.wait(done, std::memory_order_acquire);
  }
  {
    // Workers that wake late see a spent job and drop their reference.
    std::lock_guard<std::mutex> lock(state_);
    job_.reset();
  }
}

}  // namespace vorn
