// The 1x1 convolution's products (Conv1x1GemmKernels.h), written once for
// every level: this file builds the SSE2 pack 4 member, and
// Conv1x1GemmKernels.avx.cpp and .avx2.cpp add the 8-lane ones. Per pixel
// and input group the lane products join the accumulator in the member's
// order: pack 4 sequentially (AVX2 fused, the others multiply then add);
// pack 8 in blocks of 12 pixels pairwise, in smaller blocks sequentially
// (AVX2 fused); float16 weights sequentially fused, widened per visit.
#include "nn/layers/conv/Conv1x1GemmKernels.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

// Block sizes of the pixel walk, largest first, and the walk itself:
// blocks of the first size while they fit, then at most one of each other.
template <int Pack, class Block>
VORN_VECTOR_INLINE void conv1x1_walk(const Conv1x1Plan& plan, Block block) {
  const float* input = plan.blocked;
  int i = 0;
  if constexpr (Pack == 8) {
    for (; i + 11 < plan.size; i += 12, input += plan.blocked_channel_floats) block.template run<12>(i, input);
    if (i + 7 < plan.size) {
      block.template run<8>(i, input);
      i += 8;
      input += plan.blocked_channel_floats;
    }
  }
  for (; i + 3 < plan.size; i += 4, input += plan.blocked_channel_floats) block.template run<4>(i, input);
  if (i + 1 < plan.size) {
    block.template run<2>(i, input);
    i += 2;
    input += plan.blocked_channel_floats;
  }
  if (i < plan.size) block.template run<1>(i, input);
}

struct Conv1x1Pack4Block {
  const Conv1x1Plan& plan;
  int o;

  template <int N>
  VORN_VECTOR_INLINE void run(int i, const float* x) const {
    const __m128 b = plan.bias != nullptr ? _mm_loadu_ps(plan.bias + 4 * o) : _mm_setzero_ps();
    __m128 a[N];
    for (int j = 0; j < N; ++j) a[j] = b;
    const float* w =
        reinterpret_cast<const float*>(static_cast<const char*>(plan.weights) + o * plan.weight_channel_bytes);
    for (int g = 0; g < plan.groups; ++g, w += 16, x += 4 * N) {
      __m128 wk[4];
      for (int k = 0; k < 4; ++k) wk[k] = _mm_loadu_ps(w + 4 * k);
      for (int j = 0; j < N; ++j)
        for (int k = 0; k < 4; ++k) {
#if defined(__FMA__)
          a[j] = _mm_fmadd_ps(wk[k], _mm_set1_ps(x[4 * j + k]), a[j]);
#else
          a[j] = _mm_add_ps(a[j], _mm_mul_ps(wk[k], _mm_set1_ps(x[4 * j + k])));
#endif
        }
    }
    float* out = plan.output + o * plan.output_channel_floats + 4L * i;
    for (int j = 0; j < N; ++j) _mm_storeu_ps(out + 4 * j, a[j]);
  }
};

void conv1x1_pack4_group(const Conv1x1Plan& plan, int o) { conv1x1_walk<4>(plan, Conv1x1Pack4Block{plan, o}); }

#if defined(__AVX__)

template <bool Halves>
struct Conv1x1Pack8Block {
  const Conv1x1Plan& plan;
  int o;

  VORN_VECTOR_INLINE void load_weights(int g, __m256* wk) const {
    const char* element = static_cast<const char*>(plan.weights) + o * plan.weight_channel_bytes;
    if constexpr (Halves) {
#if defined(__F16C__)
      const unsigned short* h = reinterpret_cast<const unsigned short*>(element) + 64L * g;
      for (int k = 0; k < 8; ++k) wk[k] = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 8 * k)));
#endif
    } else {
      const float* w = reinterpret_cast<const float*>(element) + 64L * g;
      for (int k = 0; k < 8; ++k) wk[k] = _mm256_loadu_ps(w + 8 * k);
    }
  }

  template <int N>
  VORN_VECTOR_INLINE void run(int i, const float* x) const {
    const __m256 b = plan.bias != nullptr ? _mm256_loadu_ps(plan.bias + 8 * o) : _mm256_setzero_ps();
    __m256 a[N];
    for (int j = 0; j < N; ++j) a[j] = b;
    // Declared once: a scope per group would make the sanitizer build poison
    // and unpoison it through an unwinding cleanup.
    __m256 wk[8];
    for (int g = 0; g < plan.groups; ++g, x += 8 * N) {
      load_weights(g, wk);
      for (int j = 0; j < N; ++j) {
        const float* xj = x + 8 * j;
        if constexpr (N == 12 && !Halves) {
          __m256 p[8];
          for (int k = 0; k < 8; ++k) p[k] = _mm256_mul_ps(wk[k], _mm256_set1_ps(xj[k]));
          const __m256 low = _mm256_add_ps(_mm256_add_ps(p[0], p[1]), _mm256_add_ps(p[2], p[3]));
          const __m256 high = _mm256_add_ps(_mm256_add_ps(p[4], p[5]), _mm256_add_ps(p[6], p[7]));
          a[j] = _mm256_add_ps(_mm256_add_ps(a[j], low), high);
        } else {
          for (int k = 0; k < 8; ++k) {
#if defined(__FMA__)
            a[j] = _mm256_fmadd_ps(wk[k], _mm256_set1_ps(xj[k]), a[j]);
#else
            a[j] = _mm256_add_ps(a[j], _mm256_mul_ps(wk[k], _mm256_set1_ps(xj[k])));
#endif
          }
        }
      }
    }
    float* out = plan.output + o * plan.output_channel_floats + 8L * i;
    for (int j = 0; j < N; ++j) _mm256_storeu_ps(out + 8 * j, a[j]);
  }
};

void conv1x1_pack8_group(const Conv1x1Plan& plan, int o) { conv1x1_walk<8>(plan, Conv1x1Pack8Block<false>{plan, o}); }

#if defined(__F16C__)
void conv1x1_pack8_fp16_group(const Conv1x1Plan& plan, int o) {
  conv1x1_walk<8>(plan, Conv1x1Pack8Block<true>{plan, o});
}
#endif

#endif  // __AVX__

// A constant table: no guarded initialisation in a level file.
#if defined(__F16C__)
constexpr Conv1x1Kernels kConv1x1Kernels = {conv1x1_pack4_group, conv1x1_pack8_group, conv1x1_pack8_fp16_group};
#elif defined(__AVX__)
constexpr Conv1x1Kernels kConv1x1Kernels = {conv1x1_pack4_group, conv1x1_pack8_group, nullptr};
#else
constexpr Conv1x1Kernels kConv1x1Kernels = {conv1x1_pack4_group, nullptr, nullptr};
#endif

}  // namespace

const Conv1x1Kernels& conv1x1_kernels() { return kConv1x1Kernels; }

}  // namespace VORN_LEVEL
}  // namespace vorn
