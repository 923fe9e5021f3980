// The walk every activation layer shares: in place over every value of a
// blob, one channel at a time on the run options' threads. A channel's run
// is all of its w*h*d elements of pack_count floats (the storage between
// runs is not touched), so four-dimensional blobs change whole and a packed
// blob that reaches a generic form changes in every lane.
#pragma once

#include <algorithm>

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

// Floats per piece of a channel's run in the walks below: the loop's
// indices are pieces, not channels, so that a few large channels still
// split finely between threads and a thread the system deschedules holds
// back one piece, not a channel. A whole number of eights.
constexpr long kPieceFloats = 16384;

// body(float* run, long begin, long end) on every piece [begin, end) of every
// channel's run; `run` is the channel's first float.
template <class Body>
int walk_float_pieces(Mat& blob, const RunOptions& opt, const char* layer, const Body& body) {
  if (!has_values(blob)) return 0;
  if (!float32_scalars(blob, layer)) return kFailed;
  const long floats = run_scalars(blob);
  const long pieces = (floats + kPieceFloats - 1) / kPieceFloats;
  auto piece = [&](int index) {
    const long k = index % pieces;
    const long begin = k * kPieceFloats;
    const long end = floats - begin < kPieceFloats ? floats : begin + kPieceFloats;
    body(reinterpret_cast<float*>(blob.channel_data(static_cast<int>(index / pieces))), begin, end);
  };
  parallel_run(static_cast<int>(blob.c * pieces), opt.thread_count, std::min(floats, kPieceFloats), piece);
  return 0;
}

// Every float by `element` (float -> float): the generic forms.
template <class Element>
int walk_elements(Mat& blob, const RunOptions& opt, const char* layer, const Element& element) {
  return walk_float_pieces(blob, opt, layer, [&](float* p, long begin, long end) {
    for (long i = begin; i < end; ++i) p[i] = element(p[i]);
  });
}

// The CPU forms: the groups plan_lanes gives to `lanes` (float*, groups8,
// groups4), the floats after them to `element`. The plan is the whole run's:
// a piece starts at a whole eight, so its eights, then fours, then
// leftovers are the run's own, and a float's path never depends on the
// pieces.
template <class Lanes, class Element>
int walk_with_lanes(Mat& blob, const RunOptions& opt, const char* layer, CpuLevel level, UnpackedGroups unpacked,
                    const Lanes& lanes, const Element& element) {
  const LanePlan plan = plan_lanes(level, blob.pack_count, run_scalars(blob), unpacked);
  const long eights_end = plan.groups8 * 8;
  const long fours_end = plan.vector_floats();
  return walk_float_pieces(blob, opt, layer, [&](float* p, long begin, long end) {
    const long eights = begin < eights_end ? (std::min(end, eights_end) - begin) / 8 : 0;
    const long fours_begin = std::max(begin, eights_end);
    const long fours = fours_begin < fours_end ? (std::min(end, fours_end) - fours_begin) / 4 : 0;
    if (eights > 0 || fours > 0) lanes(p + begin, eights, fours);
    for (long i = std::max(begin, fours_end); i < end; ++i) p[i] = element(p[i]);
  });
}

}  // namespace vorn
