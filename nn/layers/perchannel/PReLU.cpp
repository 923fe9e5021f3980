/*
 * Scales negative values by a slope and keeps the others, in place, with either one slope for the
 * whole blob or one per unpacked outer index. load_param sets the count that load_model reads.
 * rectify then checks the blob and the number of slopes before parallel_for hands each run to
 * prelu_run, which gathers the run's slopes and picks a scalar or vector loop.
 */
#include "nn/layers/perchannel/PReLU.h"

#include <emmintrin.h>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/perchannel/PReLUKernels.h"
#include "nn/layers/perchannel/PerChannelBlob.h"

namespace vorn {

namespace {

// The vector rule on groups of 4 floats, lane l with s[l]; SSE2 code.
void prelu4(float* x, long groups, const float* s) {
  // Adds the positive part to the scaled negative part: with slope 0.25, -2 gives 0 - 0.5 and 3
  // gives 3 + 0. Keeping v as the second operand of max and min matters, since both return that
  // operand for a NaN.
  const __m128 zero = _mm_setzero_ps();
  const __m128 slope = _mm_loadu_ps(s);
  for (float* end = x + groups * 4; x != end; x += 4) {
    const __m128 v = _mm_loadu_ps(x);
    _mm_storeu_ps(x, _mm_add_ps(_mm_max_ps(zero, v), _mm_mul_ps(slope, _mm_min_ps(zero, v))));
  }
}

// The scalar rule; lane l of each element (of `pack` lanes) with s[l].
void prelu_values(float* x, size_t n, int pack, const float* s) {
  size_t lane = 0;
  for (size_t i = 0; i < n; ++i) {
    if (x[i] < 0.f) x[i] = x[i] * s[lane];
    if (++lane == static_cast<size_t>(pack)) lane = 0;
  }
}

struct PReLUJob {
  FloatRuns runs;
  const float* slopes;
  bool shared_slope;
  CpuLevel level;
  bool vector_runs;  // unpacked runs start with whole groups of 8 (AVX, AVX2)
};

void prelu_run(int k, void* context) {
  const PReLUJob& job = *static_cast<const PReLUJob*>(context);
  float* x = job.runs.first + static_cast<size_t>(k) * job.runs.stride;
  const size_t n = job.runs.length;
  const int p = job.runs.pack;
  float s[8];
  // All 8 lanes are set so that a kernel can load a full vector. The copy below stops at 8, and
  // larger packs read the slope array directly in the last branch.
  for (int l = 0; l < 8; ++l) s[l] = job.shared_slope ? job.slopes[0] : 0.f;
  if (!job.shared_slope)
    for (int l = 0; l < p && l < 8; ++l) s[l] = job.slopes[static_cast<size_t>(k) * p + l];
  const bool wide = job.level == CpuLevel::avx || job.level == CpuLevel::avx2;
  if (p == 1) {
    size_t done = 0;
    // A run of 19 values takes 16 through the 8-lane kernel and 3 through the scalar loop.
    if (job.vector_runs) {
      for (int l = 1; l < 8; ++l) s[l] = s[0];
      const long groups = static_cast<long>(n / 8);
      level_avx::prelu8(x, groups, s);
      done = static_cast<size_t>(groups) * 8;
    }
    prelu_values(x + done, n - done, 1, s);
  } else if (p == 4 && job.level != CpuLevel::base) {
    prelu4(x, static_cast<long>(n / 4), s);
  } else if (p == 8 && wide) {
    level_avx::prelu8(x, static_cast<long>(n / 8), s);
  } else if (job.shared_slope || p <= 8) {
    // A shared slope is passed as pack 1, so every value uses s[0] whatever the real pack.
    prelu_values(x, n, job.shared_slope ? 1 : p, s);
  } else {
    prelu_values(x, n, p, job.slopes + static_cast<size_t>(k) * p);
  }
}

}  // namespace

PReLU::PReLU() : slope_count(0) {
  single_io = true;
  can_run_in_place = true;
}

int PReLU::load_param(const ParamDict& pd) {
  slope_count = pd.get_int(0, 0);
  return 0;
}

int PReLU::load_model(const ModelBin& mb) {
  if (slope_count < 1) {
    diagnostic("PReLU slope_count %d must be at least 1", slope_count);
    return kEmptyTensor;
  }
  slope_values = mb.load_1d(slope_count, ModelBin::kRawFloat32);
  return slope_values.is_empty() ? kEmptyTensor : 0;
}

int PReLU::rectify(Mat& blob, const RunOptions& opt, CpuLevel level) const {
  // Comes before the empty check, so a four-dimensional blob is refused even when it is empty.
  if (blob.ndims == 4) {
    diagnostic("PReLU takes 1- to 3-dimensional blobs, not 4-dimensional ones");
    return kFailed;
  }
  if (blob.ndims < 1 || blob.ndims > 4 || blob.is_empty()) return 0;
  if (!check_float32("PReLU", blob)) return kFailed;
  PReLUJob job;
  job.shared_slope = slope_count < 2;
  // A blob of 4 channels packed by 4 needs 16 slopes unless one is shared.
  const long long needed = job.shared_slope ? 1 : unpacked_outer_extent(blob);
  if (!check_covers("PReLU", "slopes", float_count(slope_values), needed)) return kFailed;
  job.runs = outer_runs(blob);
  job.slopes = static_cast<const float*>(slope_values.data);
  job.level = level;
  job.vector_runs = blob.ndims == 3 && (level == CpuLevel::avx || level == CpuLevel::avx2);
  parallel_for(job.runs.count, opt.thread_count, prelu_run, &job);
  return 0;
}

int PReLU::forward_in_place(Mat& blob, const RunOptions& opt) const { return rectify(blob, opt, CpuLevel::base); }

template <CpuLevel L>
int LayerForm<PReLU, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return rectify(blob, opt, L);
}

VORN_DEFINE_LAYER_CLASSES(PReLU, cpu_forms);

}  // namespace vorn
