// The library's one parallel loop: `count` iterations claimed in chunks by
// the calling thread and up to `thread_count - 1` workers of the shared
// pool (WorkerPool.h). Bodies never learn which thread runs them.
#pragma once

namespace vorn {

// A plain function and context rather than a template, so that code compiled
// for one instruction-set level never instantiates a shared copy of it.
using ParallelBody = void (*)(int index, void* context);

// A loop of less work than this (in simple steps: a multiply-add, or a value
// read and written) runs on the calling thread: waking a sleeping worker
// costs tens of microseconds, more on a busy machine, and a worker the
// system deschedules while it holds a chunk delays the whole loop.
constexpr long kInlineWork = 1L << 18;

void parallel_for(int count, int thread_count, ParallelBody body, void* context);

// The same loop, told the work of one iteration: on the calling thread alone
// when count * work_per_index is below kInlineWork.
void parallel_for(int count, int thread_count, long work_per_index, ParallelBody body, void* context);

}  // namespace vorn

namespace vorn {

// The same loops over a callable (a lambda with captures). Only for code
// outside the instruction-set level files.
template <class Body>
void parallel_run(int count, int thread_count, Body& body) {
  parallel_for(
      count, thread_count, [](int index, void* context) { (*static_cast<Body*>(context))(index); }, &body);
}

template <class Body>
void parallel_run(int count, int thread_count, long work_per_index, Body& body) {
  parallel_for(
      count, thread_count, work_per_index, [](int index, void* context) { (*static_cast<Body*>(context))(index); },
      &body);
}

}  // namespace vorn
