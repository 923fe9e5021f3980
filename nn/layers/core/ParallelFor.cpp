/*
 * Passes index loops to the shared worker pool, asking for one thread when the total work is
 * small.
 */
#include "nn/layers/core/ParallelFor.h"

#include "nn/layers/core/WorkerPool.h"

namespace vorn {

void parallel_for(int count, int thread_count, ParallelBody body, void* context) {
  WorkerPool::shared().run(count, thread_count, body, context);
}

// The quotient is kInlineWork / count rounded up: a threshold of 1000 over 3 indexes gives 334, so
// 333 per index stays on one thread. A count of 0 is caught before the division.
void parallel_for(int count, int thread_count, long work_per_index, ParallelBody body, void* context) {
  // Compared as a quotient: count * work_per_index could overflow.
  const bool small = count <= 0 || work_per_index < (kInlineWork + count - 1) / count;
  WorkerPool::shared().run(count, small ? 1 : thread_count, body, context);
}

}  // namespace vorn
