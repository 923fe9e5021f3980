/*
 * Splits an index range among a caller and pool tasks that claim spans from one atomic cursor
 * until it passes the end. The cursor, semaphore and participant lambda live in the caller's
 * frame, so the call waits for one signal per participant, its own included. Without a pool or a
 * second participant the loop runs inline.
 */
#include "nn/framework/cpu/ParallelFor.h"

#include <algorithm>
#include <atomic>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/SpinSemaphore.h"

namespace drav::cpu {

void ParallelFor(ThreadPool* pool, int32_t threads, int32_t chunkMode, int32_t chunkSize, int32_t begin, int32_t end,
                 int32_t step, const std::function<void(int32_t)>& body) {
  DRAV_CHECK(threads >= 1 && step >= 1);
  const int32_t n = pool == nullptr ? 1 : std::min(threads, ConcurrencyOf(pool));
  if (n <= 1) {
    *GetWorkerIndexSlot() = 0;
    for (int64_t i = begin; i < end; i += step) body(static_cast<int32_t>(i));
    return;
  }
  int64_t chunk = chunkSize;
  if (chunkMode == static_cast<int32_t>(ChunkMode::Auto) ||
      (chunkMode == static_cast<int32_t>(ChunkMode::GivenOrAuto) && chunkSize == 0)) {
    // Both divisions round up: 0 to 10 by 3 is 4 iterations, and 3 participants get chunks of 2.
    const int64_t iterations = (int64_t{end} - begin - 1 + step) / step;
    chunk = (iterations - 1 + n) / n;
  }
  chunk = std::max<int64_t>(chunk, 1);
  // The cursor is 64-bit so that a claim past the end cannot wrap.
  const int64_t span = chunk * step;
  std::atomic<int64_t> cursor{begin};
  SpinSemaphore done;
  auto participant = [&](int32_t worker) {
    *GetWorkerIndexSlot() = worker;
    for (;;) {
      // Spans are multiples of step, so each claim starts on the step grid.
      const int64_t s = cursor.fetch_add(span, std::memory_order_relaxed);
      const int64_t e = std::min<int64_t>(s + span, end);
      if (s >= e) break;
      for (int64_t i = s; i < e; i += step) body(static_cast<int32_t>(i));
    }
    done.Signal();
  };
  for (int32_t w = 1; w < n; ++w) pool->Submit([&participant, w] { participant(w); });
  participant(0);
  // The tasks capture this frame: it may end only after all have signalled.
  for (int32_t w = 0; w < n; ++w) done.Wait();
}

void ParallelFor(int32_t threads, int32_t chunkMode, int32_t chunkSize, int32_t begin, int32_t end, int32_t step,
                 const std::function<void(int32_t)>& body) {
  ParallelFor(GetThreadPool(), threads, chunkMode, chunkSize, begin, end, step, body);
}

}  // namespace drav::cpu
