// The library's one parallel loop: `count` iterations split statically into
// one contiguous block per thread over `thread_count` OpenMP threads.
#pragma once

namespace vorn {

// A plain function and context rather than a template, so that code compiled
// for one instruction-set level never instantiates a shared copy of it.
using ParallelBody = void (*)(int index, void* context);

void parallel_for(int count, int thread_count, ParallelBody body, void* context);

}  // namespace vorn

namespace vorn {

// The same loop over a callable (a lambda with captures). Only for code
// outside the instruction-set level files.
template <class Body>
void parallel_run(int count, int thread_count, Body& body) {
  parallel_for(
      count, thread_count, [](int index, void* context) { (*static_cast<Body*>(context))(index); }, &body);
}

}  // namespace vorn
