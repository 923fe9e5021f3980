// The chunked parallel loop of the CPU kernels: the index range is claimed
// chunk by chunk from a shared cursor by up to n participants, the calling
// thread being participant 0 and the others tasks on a thread pool. The
// call returns once every participant has signalled that it found nothing
// left to claim.
#pragma once

#include <cstdint>
#include <functional>

#include "nn/framework/runtime/ThreadPool.h"

namespace drav::cpu {

enum class ChunkMode : int32_t {
  // The loop picks the chunk: the iteration count divided among the
  // participants, rounded up.
  Auto = 0,
  // The given size, or Auto's when it is 0.
  GivenOrAuto = 1,
};

// Runs body(i) exactly once for every i in [begin, end) on the step grid,
// on up to min(threads, ConcurrencyOf(pool)) threads; inline on the calling
// thread when that is 1 or there is no pool. Any mode other than the two
// above uses `chunkSize` as given; a chunk below 1 becomes 1. `threads` and
// `step` must be at least 1. Each running thread's worker index
// (GetWorkerIndexSlot) is set to its participant number.
void ParallelFor(ThreadPool* pool, int32_t threads, int32_t chunkMode, int32_t chunkSize, int32_t begin, int32_t end,
                 int32_t step, const std::function<void(int32_t)>& body);
// The same on the process-wide pool.
void ParallelFor(int32_t threads, int32_t chunkMode, int32_t chunkSize, int32_t begin, int32_t end, int32_t step,
                 const std::function<void(int32_t)>& body);

}  // namespace drav::cpu
