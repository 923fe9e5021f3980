#include "nn/layers/core/ParallelFor.h"

#include "nn/layers/core/WorkerPool.h"

namespace vorn {

void parallel_for(int count, int thread_count, ParallelBody body, void* context) {
  WorkerPool::shared().run(count, thread_count, body, context);
}

}  // namespace vorn
