/*
 * Picks the loop table for a level and prepares the weights a run needs. A one-dimensional run is
 * cut into slices, and each slice works on its own copy of the run with its pointers moved to its
 * first group. The caller's run is only read, so slices share no writable state but the output
 * buffer, where their ranges do not overlap.
 */
#include "nn/layers/quant/QuantPasses.h"

#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"

namespace vorn {

const QuantKernels& quant_kernels_for(CpuLevel level) {
  if (level == CpuLevel::avx2) return level_avx2::quant_kernels();
  if (level == CpuLevel::avx) return level_avx::quant_kernels();
  return level_sse2::quant_kernels();
}

int weight_mode(int count) {
  if (count == 0) return kWeightAbsent;
  return count == 1 ? kWeightFixed : kWeightAdvancing;
}

void fill_lanes(float (&lanes)[8], const Mat& values, int count, long first, int lanes_used) {
  const float* v = static_cast<const float*>(values.data);
  for (int l = 0; l < 8; ++l) lanes[l] = 0.f;
  if (v == nullptr) return;
  // The caller must have checked that first + lanes_used values exist; nothing is bounded here.
  for (int l = 0; l < lanes_used; ++l) lanes[l] = count == 1 ? v[0] : v[first + l];
}

namespace {

struct SlicedRun {
  QuantLoop loop;
  const QuantRun* run;
  int lanes;
  int out_bytes;
  int slices;
};

void run_slice(int index, void* context) {
  const SlicedRun& s = *static_cast<const SlicedRun*>(context);
  const QuantRun& whole = *s.run;
  // Multiplying before dividing makes neighbouring slices meet exactly: 10 groups in 4 slices
  // start at 0, 2, 5 and 7.
  const long begin = whole.groups * index / s.slices;
  const long end = whole.groups * (index + 1) / s.slices;
  if (begin == end) return;
  QuantRun part = whole;
  part.groups = end - begin;
  // in_high is not moved, so only loops that read a single input stream fit here.
  part.in = static_cast<const unsigned char*>(whole.in) + begin * whole.in_step * 4;
  part.out = static_cast<unsigned char*>(whole.out) + begin * s.lanes * s.out_bytes;
  const long weights = begin * s.lanes;
  // Null marks a weight that does not advance; its fixed lanes came along with the copy.
  if (whole.scale_in != nullptr) part.scale_in = whole.scale_in + weights;
  if (whole.scale_out != nullptr) part.scale_out = whole.scale_out + weights;
  if (whole.bias != nullptr) part.bias = whole.bias + weights;
  s.loop(part);
}

}  // namespace

void run_sliced(QuantLoop loop, const QuantRun& run, int lanes, int out_bytes, int thread_count) {
  if (run.groups <= 0) return;
  const int threads = thread_count < 1 ? 1 : thread_count;
  // No more slices than groups, so each slice has work.
  const int slices = run.groups < threads ? static_cast<int>(run.groups) : threads;
  SlicedRun sliced{loop, &run, lanes, out_bytes, slices};
  // The context points into this stack frame, so the slices have to finish before parallel_for
  // returns.
  parallel_for(slices, threads, run_slice, &sliced);
}

}  // namespace vorn
