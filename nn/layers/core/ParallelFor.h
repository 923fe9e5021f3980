// The library's one parallel loop: `count` iterations split statically into
// one contiguous block per thread over `thread_count` OpenMP threads.
#pragma once

namespace vorn {

// A plain function and context rather than a template, so that code compiled
// for one instruction-set level never instantiates a shared copy of it.
using ParallelBody = void (*)(int index, void* context);

void parallel_for(int count, int thread_count, ParallelBody body, void* context);

}  // namespace vorn
