/*
 * Steps through the output's channels, in parallel or in order, and hands each one to the kernel's
 * walk through a job that lives on the caller's stack.
 */
#include "nn/layers/eltwise/BroadcastLoops.h"

#include "nn/layers/core/ParallelFor.h"

namespace vorn {
namespace {

struct CaseWalkJob {
  const CaseWalk* walk;
  size_t width;
  ChannelWalk channel_walk;
};

void walk_one_channel(int q, void* context) {
  const CaseWalkJob& job = *static_cast<const CaseWalkJob*>(context);
  const CaseWalk& w = *job.walk;
  const size_t p = job.width;
  const size_t at = static_cast<size_t>(q);
  // Offsets are in elements, so they are multiplied by the width: channel 2 with step 6 and width
  // 4 starts at float 48.
  job.channel_walk(w.kind, w.out.data + at * w.out.channel_step * p, w.a.base + at * w.a.stride * p,
                   w.b.base + at * w.b.stride * p, w.out.rows, w.out.row_length);
}

}  // namespace

void run_case_walk(const CaseWalk& w, int width, ChannelWalk walk, int threads) {
  CaseWalkJob job{&w, static_cast<size_t>(width), walk};
  if (w.out.parallel) {
    parallel_for(w.out.channels, threads, walk_one_channel, &job);
  } else {
    for (int q = 0; q < w.out.channels; ++q) walk_one_channel(q, &job);
  }
}

}  // namespace vorn
