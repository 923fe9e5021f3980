#include "nn/layers/norm/Softmax.h"

#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/VectorMath.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/norm/NormBlob.h"
#include "nn/layers/norm/SoftmaxLanes.h"

namespace vorn {

namespace {

// The division by a run's sum is a product with one reciprocal. The
// processor's estimate refined by one Newton step, 2r - r*r*s, has about 22
// good bits (its last bits differ between processor makers); it serves the
// whole sixteens of a run, which carry most of the values.
constexpr int kEstimatedStretch = 16;

float refined_reciprocal(float s) {
  const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(s)));
  return (r + r) - (r * r) * s;
}

// The largest whole number of sixteens in n.
size_t estimated_part(size_t n) { return n / kEstimatedStretch * kEstimatedStretch; }

// Places per block of the across-channels path: a whole number of sixteens;
// short, so that a thread the system deschedules holds back little.
constexpr size_t kPlacesPerBlock = 128;
static_assert(kPlacesPerBlock % kEstimatedStretch == 0);
// The vector path's strips: one sixteen of places, the stretch of one
// estimated reciprocal, so that a place's division does not change.
constexpr size_t kStripPlaces = 16;
static_assert(kStripPlaces == kEstimatedStretch);
// Tiles of up to 256 channels (16 KB) live on the stack.
constexpr size_t kStackTileFloats = kStripPlaces * 256;

// The largest value of a run, at least -FLT_MAX; a NaN never wins. Four
// lanes at a time: maxps(x, m) is x > m ? x : m, the rule of a value-by-value
// scan, and the order of the lanes changes nothing but the sign of a zero
// maximum, which no x - m then shows.
float run_max(const float* x, size_t n) {
  __m128 lanes = _mm_set1_ps(-FLT_MAX);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) lanes = _mm_max_ps(_mm_loadu_ps(x + i), lanes);
  float m[4];
  _mm_storeu_ps(m, lanes);
  float largest = m[0];
  for (int k = 1; k < 4; ++k)
    if (m[k] > largest) largest = m[k];
  for (; i < n; ++i)
    if (x[i] > largest) largest = x[i];
  return largest;
}

// One contiguous run of n values.
void softmax_run(float* x, size_t n) {
  const float m = run_max(x, n);

  // Four partial sums over the whole fours, then the rest one at a time.
  float s[4] = {0.f, 0.f, 0.f, 0.f};
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (int k = 0; k < 4; ++k) {
      const float e = expf(x[i + k] - m);
      x[i + k] = e;
      s[k] += e;
    }
  float sum = (s[0] + s[2]) + (s[1] + s[3]);
  for (; i < n; ++i) {
    const float e = expf(x[i] - m);
    x[i] = e;
    sum += e;
  }

  const size_t estimated = estimated_part(n);
  const float estimate = refined_reciprocal(sum);
  for (i = 0; i < estimated; ++i) x[i] *= estimate;
  const float reciprocal = 1.f / sum;
  for (; i < n; ++i) x[i] *= reciprocal;
}

// A row of n values whose position p has its sum in sums[p].
void divide_row(float* x, const float* sums, size_t n) {
  const size_t estimated = estimated_part(n);
  size_t i = 0;
  // Four sums per step: the packed estimate gives each lane the bits the
  // single one gives, and the refinement rounds lane by lane as above.
  for (; i < estimated; i += 4) {
    const __m128 s = _mm_loadu_ps(sums + i);
    const __m128 r = _mm_rcp_ps(s);
    const __m128 refined = _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(_mm_mul_ps(r, r), s));
    _mm_storeu_ps(x + i, _mm_mul_ps(_mm_loadu_ps(x + i), refined));
  }
  for (; i < n; ++i) x[i] = x[i] / sums[i];
}

void fill_values(float* p, size_t n, float value) {
  for (size_t i = 0; i < n; ++i) p[i] = value;
}

// Folds a row of values into the running maxima of their positions.
void max_into(const float* x, float* maxima, size_t n) {
  size_t i = 0;
  // maxps(x, m) is x > m ? x : m, the same rule lane by lane.
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(maxima + i, _mm_max_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(maxima + i)));
  for (; i < n; ++i)
    if (x[i] > maxima[i]) maxima[i] = x[i];
}

// Replaces a row by its exponentials and adds them to the positions' sums.
void exp_into(float* x, const float* maxima, float* sums, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float e = expf(x[i] - maxima[i]);
    x[i] = e;
    sums[i] += e;
  }
}

// exp_into through the polynomial exponential for the whole fours of the
// row, the C library for the rest: the path across channels, where the
// exponentials are most of the work. With AVX the whole eights go eight at
// a time, the same bits as four.
void exp_into_lanes(float* x, const float* maxima, float* sums, size_t n, CpuLevel lanes) {
  size_t i = 0;
  if (lanes == CpuLevel::avx2 || lanes == CpuLevel::avx) {
    const long groups = static_cast<long>(n / 8);
    if (lanes == CpuLevel::avx2)
      level_avx2::softmax_exp8(x, maxima, sums, groups);
    else
      level_avx::softmax_exp8(x, maxima, sums, groups);
    i = static_cast<size_t>(groups) * 8;
  }
  for (; i + 4 <= n; i += 4) {
    const __m128 e = level_sse2::exp_simd(_mm_sub_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(maxima + i)));
    _mm_storeu_ps(x + i, e);
    _mm_storeu_ps(sums + i, _mm_add_ps(_mm_loadu_ps(sums + i), e));
  }
  for (; i < n; ++i) {
    const float e = expf(x[i] - maxima[i]);
    x[i] = e;
    sums[i] += e;
  }
}

// The two scratch tensors of a strided axis: one float per position.
struct StridedScratch {
  Mat maxima;
  Mat sums;
  float* max_row(int k) const { return static_cast<float*>(maxima.data) + static_cast<size_t>(k) * maxima.w; }
  float* sum_row(int k) const { return static_cast<float*>(sums.data) + static_cast<size_t>(k) * sums.w; }
};

// Both tensors exist before a value is written, so a failure leaves the blob
// as it was.
int make_scratch(StridedScratch& scratch, int w, int h, const RunOptions& opt) {
  if (h == 0)
    scratch.maxima.create(w, 4u, opt.scratch_allocator);
  else
    scratch.maxima.create(w, h, 4u, opt.scratch_allocator);
  if (scratch.maxima.is_empty()) return kEmptyTensor;
  if (h == 0)
    scratch.sums.create(w, 4u, opt.scratch_allocator);
  else
    scratch.sums.create(w, h, 4u, opt.scratch_allocator);
  if (scratch.sums.is_empty()) return kEmptyTensor;
  const size_t positions = static_cast<size_t>(w) * (h == 0 ? 1 : h);
  fill_values(static_cast<float*>(scratch.maxima.data), positions, -FLT_MAX);
  fill_values(static_cast<float*>(scratch.sums.data), positions, 0.f);
  return 0;
}

// The tiles of the across-channels vector path for more channels than a
// stack tile holds, 32-byte aligned. A block leases one for its strips and
// gives it back when done, so that a call makes one per thread that runs
// its blocks at once, not one per block. A tile that cannot be made leaves
// its block to the plain passes, which give the same bits.
class HeapTiles {
 public:
  explicit HeapTiles(size_t floats) : floats_(floats) {}
  HeapTiles(const HeapTiles&) = delete;
  HeapTiles& operator=(const HeapTiles&) = delete;

  class Lease {
   public:
    explicit Lease(HeapTiles& tiles) : tiles_(tiles), tile_(tiles.take()) {}
    ~Lease() {
      if (tile_ != nullptr) tiles_.give_back(tile_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    // Null when no tile could be made.
    float* tile() const { return tile_; }

   private:
    HeapTiles& tiles_;
    float* tile_;
  };

 private:
  static constexpr size_t kAlignFloats = 8;

  float* take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!idle_.empty()) {
      float* tile = idle_.back();
      idle_.pop_back();
      return tile;
    }
    std::unique_ptr<float[]> made(new (std::nothrow) float[floats_ + kAlignFloats]);
    if (made == nullptr) return nullptr;
    const size_t misalignment = reinterpret_cast<uintptr_t>(made.get()) / sizeof(float) % kAlignFloats;
    float* tile = made.get() + (kAlignFloats - misalignment) % kAlignFloats;
    made_.push_back(std::move(made));
    idle_.reserve(made_.size());  // so that giving back never allocates
    return tile;
  }

  void give_back(float* tile) {
    std::lock_guard<std::mutex> hold(lock_);
    idle_.push_back(tile);
  }

  const size_t floats_;
  std::mutex lock_;
  std::vector<std::unique_ptr<float[]>> made_;
  std::vector<float*> idle_;
};

// Two dimensions, axis 0: each column is a run.
int softmax_columns(Mat& blob, const RunOptions& opt) {
  StridedScratch scratch;
  if (make_scratch(scratch, blob.w, 0, opt) != 0) return kEmptyTensor;
  const size_t w = static_cast<size_t>(blob.w);
  float* first = static_cast<float*>(blob.data);
  float* maxima = scratch.max_row(0);
  float* sums = scratch.sum_row(0);
  for (int y = 0; y < blob.h; ++y) max_into(first + y * w, maxima, w);
  for (int y = 0; y < blob.h; ++y) exp_into(first + y * w, maxima, sums, w);
  for (int y = 0; y < blob.h; ++y) divide_row(first + y * w, sums, w);
  return 0;
}

// Three dimensions, axis 0: each place of the w * h plane is a run across
// the channels.
int softmax_across_channels(Mat& blob, const RunOptions& opt) {
  StridedScratch scratch;
  if (make_scratch(scratch, blob.w, blob.h, opt) != 0) return kEmptyTensor;
  const size_t size = channel_size(blob);
  // Blocks of places, each taken through all three passes while its
  // channels' values are still in cache; the blocks run in parallel. A block
  // starts at a whole sixteen, so that a place takes the same path (vector
  // lanes or the C library, estimated or exact division) in any block and on
  // any number of threads.
  const int blocks = static_cast<int>((size + kPlacesPerBlock - 1) / kPlacesPerBlock);
  const CpuLevel lanes = cpu_has_avx2() ? CpuLevel::avx2 : cpu_has_avx() ? CpuLevel::avx : CpuLevel::sse2;
  const bool strips = lanes != CpuLevel::sse2;
  const size_t stride = blob.channel_step;
  const size_t tile_floats = kStripPlaces * static_cast<size_t>(blob.c);
  HeapTiles heap_tiles(tile_floats);
  // The whole sixteens of `n` places from `start` through a tile of 16
  // places by all channels; the places done.
  auto strips16 = [&](size_t start, size_t n, float* tile) {
    const long count = static_cast<long>(n / kStripPlaces);
    if (lanes == CpuLevel::avx2)
      level_avx2::softmax_strips16(channel_floats(blob, 0) + start, stride, blob.c, count, tile);
    else
      level_avx::softmax_strips16(channel_floats(blob, 0) + start, stride, blob.c, count, tile);
    return static_cast<size_t>(count) * kStripPlaces;
  };
  auto block = [&](int b) {
    size_t start = static_cast<size_t>(b) * kPlacesPerBlock;
    size_t n = size - start < kPlacesPerBlock ? size - start : kPlacesPerBlock;
    if (strips && estimated_part(n) > 0) {
      // A small tile on the stack, a large one from the call's heap tiles.
      size_t done = 0;
      if (tile_floats <= kStackTileFloats) {
        alignas(32) float stack_tile[kStackTileFloats];
        done = strips16(start, n, stack_tile);
      } else {
        const HeapTiles::Lease lease(heap_tiles);
        if (lease.tile() != nullptr) done = strips16(start, n, lease.tile());
      }
      start += done;
      n -= done;
      if (n == 0) return;
    }
    float* maxima = scratch.max_row(0) + start;
    float* sums = scratch.sum_row(0) + start;
    for (int q = 0; q < blob.c; ++q) max_into(channel_floats(blob, q) + start, maxima, n);
    for (int q = 0; q < blob.c; ++q) exp_into_lanes(channel_floats(blob, q) + start, maxima, sums, n, lanes);
    for (int q = 0; q < blob.c; ++q) divide_row(channel_floats(blob, q) + start, sums, n);
  };
  // Three passes over the block's places in every channel.
  parallel_run(blocks, opt.thread_count, 3L * static_cast<long>(kPlacesPerBlock) * blob.c, block);
  return 0;
}

// Three dimensions, axis 1: each column of each channel is a run; channel q
// keeps its maxima and sums in row q of the scratch tensors.
int softmax_channel_columns(Mat& blob, const RunOptions& opt) {
  StridedScratch scratch;
  if (make_scratch(scratch, blob.w, blob.c, opt) != 0) return kEmptyTensor;
  const size_t w = static_cast<size_t>(blob.w);
  auto maxima = [&](int q) {
    for (int y = 0; y < blob.h; ++y) max_into(channel_floats(blob, q) + y * w, scratch.max_row(q), w);
  };
  parallel_run(blob.c, opt.thread_count, maxima);
  auto exponentials = [&](int q) {
    for (int y = 0; y < blob.h; ++y)
      exp_into(channel_floats(blob, q) + y * w, scratch.max_row(q), scratch.sum_row(q), w);
  };
  parallel_run(blob.c, opt.thread_count, exponentials);
  auto divide = [&](int q) {
    for (int y = 0; y < blob.h; ++y) divide_row(channel_floats(blob, q) + y * w, scratch.sum_row(q), w);
  };
  parallel_run(blob.c, opt.thread_count, divide);
  return 0;
}

}  // namespace

Softmax::Softmax() : softmax_axis(0) {
  single_io = true;
  can_run_in_place = true;
}

int Softmax::load_param(const ParamDict& pd) {
  softmax_axis = pd.get_int(0, 0);
  const int axis_format_flag = pd.get_int(1, 0);
  if (axis_format_flag == 0 && softmax_axis != 0) {
    diagnostic("param is too old, please regenerate!\n");
    return kFailed;
  }
  return 0;
}

int Softmax::forward_in_place(Mat& blob, const RunOptions& opt) const {
  if (!norm_blob_has_values(blob)) return 0;
  // A four-dimensional blob has no run this layer walks: it passes unchanged.
  if (blob.ndims > 3 && blob.pack_count == 1) return 0;
  if (!norm_blob_accepted("Softmax", blob)) return kFailed;
  if (blob.ndims == 1) {
    softmax_run(static_cast<float*>(blob.data), static_cast<size_t>(blob.w));
    return 0;
  }
  const int axis = softmax_axis < 0 ? softmax_axis + blob.ndims : softmax_axis;
  // An axis the blob lacks names no run: the blob passes unchanged.
  if (axis < 0 || axis >= blob.ndims) return 0;
  const size_t w = static_cast<size_t>(blob.w);
  if (blob.ndims == 2) {
    if (axis == 0) return softmax_columns(blob, opt);
    for (int y = 0; y < blob.h; ++y) softmax_run(static_cast<float*>(blob.data) + y * w, w);
    return 0;
  }
  if (axis == 0) return softmax_across_channels(blob, opt);
  if (axis == 1) return softmax_channel_columns(blob, opt);
  auto rows = [&](int q) {
    for (int y = 0; y < blob.h; ++y) softmax_run(channel_floats(blob, q) + y * w, w);
  };
  parallel_run(blob.c, opt.thread_count, rows);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Softmax, generic);

}  // namespace vorn
