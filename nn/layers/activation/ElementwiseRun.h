// The walk every activation layer shares: in place over every value of a
// blob, one channel at a time on the run options' threads. A channel's run
// is all of its w*h*d elements of pack_count floats (the storage between
// runs is not touched), so four-dimensional blobs change whole and a packed
// blob that reaches a generic form changes in every lane.
#pragma once

#include "nn/layers/activation/LanePlan.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

// False for a blob without values (no storage, or an extent or channel
// count of 0): a layer then changes nothing and succeeds.
bool has_values(const Mat& blob);

// Scalars per channel run: w*h*d*pack_count.
long run_scalars(const Mat& blob);

// True for 32-bit scalars; otherwise writes "<layer> takes float32 values,
// not <n>-bit scalars" and gives false.
bool float32_scalars(const Mat& blob, const char* layer);

// body(float* run, long floats) on every channel's run. 0, or kFailed when
// the scalars are not float32.
template <class Body>
int walk_float_runs(Mat& blob, const RunOptions& opt, const char* layer, const Body& body) {
  if (!has_values(blob)) return 0;
  if (!float32_scalars(blob, layer)) return kFailed;
  const long floats = run_scalars(blob);
  auto channel = [&](int q) { body(reinterpret_cast<float*>(blob.channel_data(q)), floats); };
  parallel_run(blob.c, opt.thread_count, floats, channel);
  return 0;
}

// Every float by `element` (float -> float): the generic forms.
template <class Element>
int walk_elements(Mat& blob, const RunOptions& opt, const char* layer, const Element& element) {
  return walk_float_runs(blob, opt, layer, [&](float* p, long n) {
    for (long i = 0; i < n; ++i) p[i] = element(p[i]);
  });
}

// The CPU forms: the groups plan_lanes gives to `lanes` (float*, groups8,
// groups4), the floats after them to `element`.
template <class Lanes, class Element>
int walk_with_lanes(Mat& blob, const RunOptions& opt, const char* layer, CpuLevel level, UnpackedGroups unpacked,
                    const Lanes& lanes, const Element& element) {
  const int pack = blob.pack_count;
  return walk_float_runs(blob, opt, layer, [&](float* p, long n) {
    const LanePlan plan = plan_lanes(level, pack, n, unpacked);
    lanes(p, plan.groups8, plan.groups4);
    for (long i = plan.vector_floats(); i < n; ++i) p[i] = element(p[i]);
  });
}

}  // namespace vorn
