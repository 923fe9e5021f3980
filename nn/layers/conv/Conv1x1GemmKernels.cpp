// The 1x1 convolution's products (Conv1x1GemmKernels.h), written once for
// every level: this file builds the SSE2 pack 4 member, and
// Conv1x1GemmKernels.avx.cpp and .avx2.cpp add the 8-lane ones.
//
// A tile is two output groups by up to six pixels (the last of an odd count
// of groups alone): twelve accumulators stay in registers while the input
// channels go by, each step two weight loads, one broadcast per pixel and
// two products per broadcast. The tiles read the packed input where it
// lies: a copy of it into tile order cost more than it saved. Every output value starts at its
// bias and takes the input channels in ascending order, one product at a
// time (AVX2 fused, the others multiply then add), whatever tile or run of
// pixels it falls in: the bits never depend on how the pixels are split
// between threads.
#include "nn/layers/conv/Conv1x1GemmKernels.h"

#include <cstdint>

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

// Pixels of a tile: two output groups by six pixels keep twelve
// accumulators in registers.
constexpr int kTilePixels = 6;

// The lane operations the tiles need, by pack.
template <int Pack>
struct Lanes;

template <>
struct Lanes<4> {
  using V = __m128;
  static VORN_VECTOR_INLINE V zero() { return _mm_setzero_ps(); }
  static VORN_VECTOR_INLINE V load(const float* p) { return _mm_loadu_ps(p); }
  static VORN_VECTOR_INLINE V broadcast(const float* p) { return _mm_set1_ps(*p); }
  static VORN_VECTOR_INLINE void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static VORN_VECTOR_INLINE V multiply_add(V w, V x, V a) {
#if defined(__FMA__)
    return _mm_fmadd_ps(w, x, a);
#else
    return _mm_add_ps(a, _mm_mul_ps(w, x));
#endif
  }
};

#if defined(__AVX__)
template <>
struct Lanes<8> {
  using V = __m256;
  static VORN_VECTOR_INLINE V zero() { return _mm256_setzero_ps(); }
  static VORN_VECTOR_INLINE V load(const float* p) { return _mm256_loadu_ps(p); }
#if defined(__F16C__)
  static VORN_VECTOR_INLINE V load(const std::uint16_t* p) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
#endif
  static VORN_VECTOR_INLINE V broadcast(const float* p) { return _mm256_broadcast_ss(p); }
  static VORN_VECTOR_INLINE void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static VORN_VECTOR_INLINE V multiply_add(V w, V x, V a) {
#if defined(__FMA__)
    return _mm256_fmadd_ps(w, x, a);
#else
    return _mm256_add_ps(a, _mm256_mul_ps(w, x));
#endif
  }
};
#endif

// Output groups o .. o + Groups - 1 at pixels i .. i + Pixels - 1. W is
// float or, at pack 8 with F16C, the float16 bit patterns.
template <int Pack, class W, int Groups, int Pixels>
VORN_VECTOR_INLINE void conv1x1_tile(const Conv1x1Plan& plan, int o, int i) {
  using L = Lanes<Pack>;
  using V = typename L::V;
  V a[Groups][Pixels];
  for (int r = 0; r < Groups; ++r) {
    const V b = plan.bias != nullptr ? L::load(plan.bias + Pack * (o + r)) : L::zero();
    for (int j = 0; j < Pixels; ++j) a[r][j] = b;
  }
  const W* w = reinterpret_cast<const W*>(static_cast<const char*>(plan.weights) + o / 2 * plan.weight_channel_bytes);
  const float* x = plan.input + static_cast<long>(Pack) * i;
  // Declared once: a scope per step would make the sanitizer build poison
  // and unpoison it through an unwinding cleanup.
  V wk[Groups];
  for (int g = 0; g < plan.groups; ++g, x += plan.input_channel_floats) {
    for (int k = 0; k < Pack; ++k, w += Groups * Pack) {
      for (int r = 0; r < Groups; ++r) wk[r] = L::load(w + r * Pack);
      for (int j = 0; j < Pixels; ++j) {
        const V xj = L::broadcast(x + Pack * j + k);
        for (int r = 0; r < Groups; ++r) a[r][j] = L::multiply_add(wk[r], xj, a[r][j]);
      }
    }
  }
  for (int r = 0; r < Groups; ++r) {
    float* out = plan.output + (o + r) * plan.output_channel_floats + static_cast<long>(Pack) * i;
    for (int j = 0; j < Pixels; ++j) L::store(out + Pack * j, a[r][j]);
  }
}

// Pixels i .. i + n - 1 (n below a whole tile) through the tile of n.
template <int Pack, class W, int Groups, int N = 1>
VORN_VECTOR_INLINE void conv1x1_short_tile(const Conv1x1Plan& plan, int o, int i, int n) {
  if constexpr (N < kTilePixels) {
    if (n == N) {
      conv1x1_tile<Pack, W, Groups, N>(plan, o, i);
      return;
    }
    conv1x1_short_tile<Pack, W, Groups, N + 1>(plan, o, i, n);
  }
}

template <int Pack, class W>
void conv1x1_run(const Conv1x1Plan& plan, int first, int count) {
  const int end = first + count;
  // Output groups two at a time over the whole run: their weights stay in
  // the nearest cache while the run's pixels go by; the last of an odd count
  // alone.
  for (int o = 0; o < plan.output_groups; o += 2) {
    const bool pair = o + 1 < plan.output_groups;
    int i = first;
    for (; i + kTilePixels <= end; i += kTilePixels) {
      if (pair)
        conv1x1_tile<Pack, W, 2, kTilePixels>(plan, o, i);
      else
        conv1x1_tile<Pack, W, 1, kTilePixels>(plan, o, i);
    }
    if (i == end) continue;
    if (pair)
      conv1x1_short_tile<Pack, W, 2>(plan, o, i, end - i);
    else
      conv1x1_short_tile<Pack, W, 1>(plan, o, i, end - i);
  }
}

void conv1x1_pack4(const Conv1x1Plan& plan, int first, int count) { conv1x1_run<4, float>(plan, first, count); }

#if defined(__AVX__)
void conv1x1_pack8(const Conv1x1Plan& plan, int first, int count) { conv1x1_run<8, float>(plan, first, count); }
#endif

#if defined(__F16C__)
void conv1x1_pack8_fp16(const Conv1x1Plan& plan, int first, int count) {
  conv1x1_run<8, std::uint16_t>(plan, first, count);
}
#endif

// A constant table: no guarded initialisation in a level file.
#if defined(__F16C__)
constexpr Conv1x1Kernels kConv1x1Kernels = {conv1x1_pack4, conv1x1_pack8, conv1x1_pack8_fp16};
#elif defined(__AVX__)
constexpr Conv1x1Kernels kConv1x1Kernels = {conv1x1_pack4, conv1x1_pack8, nullptr};
#else
constexpr Conv1x1Kernels kConv1x1Kernels = {conv1x1_pack4, nullptr, nullptr};
#endif

}  // namespace

const Conv1x1Kernels& conv1x1_kernels() { return kConv1x1Kernels; }

}  // namespace VORN_LEVEL
}  // namespace vorn
