// The framework's thread pool and its half-to-single conversion, each beside
// a reference measured in the same run:
// - 1,000 do-nothing tasks through the pool until its unfinished count is 0,
//   beside a plain pool of a mutex, a condition variable and a queue with as
//   many workers (the process's usable cores less one, as the framework's
//   pool has on a machine of that many);
// - CopyDenseF16ToF32 of 16 Mi values beside numpy's astype (and its copyto
//   into an array made beforehand), timed by half_numpy.py, which the
//   benchmark starts first.
// The last lines give the two ratios. Pin the process (taskset) so that both
// sides of each pair run on the same cores.
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nn/framework/runtime/TensorCopy.h"
#include "nn/framework/runtime/ThreadPool.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

constexpr int kTasks = 1000;
constexpr int32_t kHalfValues = 16 << 20;

int usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// What the framework's pool would have on a machine of the usable cores
// (at least one worker).
int32_t poolWorkers() {
  const int32_t workers = drav::PoolWorkerCountFor(static_cast<uint32_t>(usableCores()));
  return workers > 0 ? workers : 1;
}

// The reference: one queue under a mutex, workers sleeping on a condition
// variable, an unfinished count as the framework's pool keeps.
class MutexPool {
 public:
  explicit MutexPool(int32_t workers) {
    for (int32_t i = 0; i < workers; ++i) mWorkers.emplace_back([this] { run(); });
  }
  ~MutexPool() {
    {
      std::lock_guard<std::mutex> hold(mLock);
      mStopping = true;
    }
    mWake.notify_all();
    for (std::thread& t : mWorkers) t.join();
  }
  void Submit(std::function<void()> task) {
    mIncomplete.fetch_add(1, std::memory_order_acq_rel);
    {
      std::lock_guard<std::mutex> hold(mLock);
      mQueue.push_back(std::move(task));
    }
    mWake.notify_one();
  }
  int32_t IncompleteTaskCount() const { return mIncomplete.load(std::memory_order_acquire); }

 private:
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> hold(mLock);
        mWake.wait(hold, [this] { return mStopping || !mQueue.empty(); });
        if (mQueue.empty()) return;
        task = std::move(mQueue.front());
        mQueue.pop_front();
      }
      task();
      mIncomplete.fetch_sub(1, std::memory_order_acq_rel);
    }
  }

  std::mutex mLock;
  std::condition_variable mWake;
  std::deque<std::function<void()>> mQueue;
  bool mStopping = false;
  std::atomic<int32_t> mIncomplete{0};
  std::vector<std::thread> mWorkers;
};

template <class Pool>
void submitAndWait(Pool& pool, const std::function<void()>& task) {
  for (int i = 0; i < kTasks; ++i) pool.Submit(task);
  while (pool.IncompleteTaskCount() != 0) _mm_pause();
}

// A function object with a body that does nothing (an empty std::function
// would be the pool's stop signal).
const std::function<void()>& doNothing() {
  static const std::function<void()> task = [] {};
  return task;
}

void BM_FrameworkPool(benchmark::State& state) {
  drav::ThreadPool pool(poolWorkers());
  for (auto _ : state) submitAndWait(pool, doNothing());
  state.SetItemsProcessed(state.iterations() * kTasks);
}

void BM_MutexPool(benchmark::State& state) {
  MutexPool pool(poolWorkers());
  for (auto _ : state) submitAndWait(pool, doNothing());
  state.SetItemsProcessed(state.iterations() * kTasks);
}

// Finite halves: random signs and mantissas, exponents 0 (subnormal) to 30.
const std::vector<uint16_t>& halfValues() {
  static const std::vector<uint16_t> values = [] {
    std::vector<uint16_t> v(kHalfValues);
    std::mt19937 rng(1616);
    std::uniform_int_distribution<uint32_t> exponent(0, 30);
    for (uint16_t& h : v) h = static_cast<uint16_t>((rng() & 0x83FFu) | (exponent(rng) << 10));
    return v;
  }();
  return values;
}

void BM_CopyDenseF16ToF32(benchmark::State& state) {
  const std::vector<uint16_t>& in = halfValues();
  std::vector<float> out(in.size());
  const int32_t dims[1] = {kHalfValues};
  for (auto _ : state) {
    if (!drav::CopyDenseF16ToF32(out.data(), in.data(), 1, dims)) state.SkipWithError("copy refused");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kHalfValues);
}

void BM_Numpy(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetItemsProcessed(state.iterations() * kHalfValues);
}

std::map<std::string, double> numpyTimes() {
  vantel::testing::TempDir dir("drav-runtime-bench-");
  const std::string path = dir.file("values.f16");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(halfValues().data()), static_cast<std::streamsize>(kHalfValues * 2));
  const vantel::testing::ProcessResult result =
      vantel::testing::runProcess({"/usr/bin/python3", DRAV_RUNTIME_BENCH_SCRIPT, path, "15"});
  std::map<std::string, double> times;
  std::istringstream lines(result.out);
  std::string name;
  double seconds = 0;
  while (lines >> name >> seconds) times[name] = seconds;
  if (result.status != 0) std::fprintf(stderr, "numpy did not run: %s\n", result.describe().c_str());
  return times;
}

// After the usual table, the two ratios: the reference's time over the
// framework's (above 1: the framework is faster).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) mSeconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("mutex pool / framework pool", "MutexPool/1000_tasks", "FrameworkPool/1000_tasks");
    ratio("numpy astype / CopyDenseF16ToF32", "numpy/astype", "CopyDenseF16ToF32/16Mi");
    ratio("numpy copyto / CopyDenseF16ToF32", "numpy/copyto", "CopyDenseF16ToF32/16Mi");
    std::printf("pool workers: %d of %d usable cores\n", poolWorkers(), usableCores());
  }

 private:
  void ratio(const char* label, const std::string& reference, const std::string& ours) {
    const auto a = find(reference);
    const auto b = find(ours);
    if (a > 0 && b > 0) std::printf("%-36s %.2f\n", label, a / b);
  }
  double find(const std::string& prefix) const {
    const auto it = mSeconds.lower_bound(prefix);
    return it != mSeconds.end() && it->first.rfind(prefix, 0) == 0 ? it->second : 0;
  }
  std::map<std::string, double> mSeconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("FrameworkPool/1000_tasks", BM_FrameworkPool)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("MutexPool/1000_tasks", BM_MutexPool)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("CopyDenseF16ToF32/16Mi", BM_CopyDenseF16ToF32)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (const auto& [name, seconds] : numpyTimes()) {
    benchmark::RegisterBenchmark(("numpy/" + name).c_str(), BM_Numpy, seconds)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
