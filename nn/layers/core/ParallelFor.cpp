#include "nn/layers/core/ParallelFor.h"

namespace vorn {

void parallel_for(int count, int thread_count, ParallelBody body, void* context) {
  const int threads = thread_count < 1 ? 1 : thread_count;
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int i = 0; i < count; ++i) body(i, context);
}

}  // namespace vorn
