/*
 * Prepares an activation once and then applies it to whole float32 tensors. Prepare stores the
 * record and, for PReLU, a float32 form of the slopes; Apply checks the tensors and sends each
 * kind to a plain copy, to ActivateScalar per element or to the PReLU loops, which need the layout
 * to find the channel of an element. The two tensor helpers at the end turn other tensors into
 * float32 ones, and Prepare uses the first of them for the slopes.
 */
#include "nn/framework/cpu/FusedActivation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nn/framework/cpu/PermuteND.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

namespace {

int64_t elementCount(const TensorShape& shape) {
  int64_t n = 1;
  for (int32_t i = 0; i < shape.Dim(); ++i) n *= shape[i];
  return n;
}

// Narrows each double result before the next operation, so that the + 1 in Sigmoid, SoftPlus and
// Swish is a float32 addition. An exp too large for float32 becomes infinity: Sigmoid of -100 is 1
// / inf = 0.
float rounded(double value) { return static_cast<float>(value); }

// The library's max and min: a NaN operand yields the other one, and -0
// orders below +0 (spelled out, so the result does not hang on how the
// compiler lowers fmaxf).
float maxOf(float x, float y) {
  if (std::isnan(x)) return y;
  if (std::isnan(y)) return x;
  if (x == y) return std::signbit(x) ? y : x;
  return x > y ? x : y;
}

float minOf(float x, float y) {
  if (std::isnan(x)) return y;
  if (std::isnan(y)) return x;
  if (x == y) return std::signbit(x) ? x : y;
  return x < y ? x : y;
}

}  // namespace

float ActivateScalar(uint32_t kind, float x, float a, float b) {
  switch (static_cast<ActivationKind>(kind)) {
    case ActivationKind::None: return x;
    case ActivationKind::Abs: return std::fabs(x);
    // The lower bound is applied first, so a NaN input comes out as a (when a <= b), and b wins if
    // a is greater than b.
    case ActivationKind::Clip: return minOf(maxOf(x, a), b);
    case ActivationKind::HardSigmoid: {
      const float t = a * x;
      return minOf(maxOf(t + b, 0.0f), 1.0f);
    }
    case ActivationKind::HardSwish: {
      const float t = x * a;
      return x * minOf(maxOf(t + b, 0.0f), 1.0f);
    }
    case ActivationKind::HSigmoid: return minOf(maxOf(x + 3.0f, 0.0f), 6.0f) / 6.0f;
    case ActivationKind::HSwish: return x * (minOf(maxOf(x + 3.0f, 0.0f), 6.0f) / 6.0f);
    // NaN fails the comparison and stays NaN through x * a; ReLU below turns NaN into 0 by the
    // same kind of test.
    case ActivationKind::LeakyReLU: return x >= 0.0f ? x : x * a;
    case ActivationKind::Linear: {
      const float t = a * x;
      return t + b;
    }
    case ActivationKind::ReLU: return x > 0.0f ? x : 0.0f;
    case ActivationKind::ReLUN: {
      // With a = 0.1 and b = 6, an input of 8 gives 6 and an input of -2 gives -0.2 + min(6, 0) =
      // -0.2.
      if (x >= 0.0f) return minOf(x, b);
      const float t = x * a;
      return t + minOf(b, 0.0f);
    }
    case ActivationKind::SELU: {
      // b scales both branches, a only the negative one, which is a * (e^x - 1) * b.
      if (x >= 0.0f) return x * b;
      const float t = a * expm1f(x);
      return t * b;
    }
    case ActivationKind::Sigmoid: return 1.0f / (rounded(std::exp(-static_cast<double>(x))) + 1.0f);
    case ActivationKind::SoftPlus: {
      const float bx = b * x;
      // This is a * ln(1 + e^(b * x)): with a = b = 1 an input of 0 gives ln 2, about 0.693.
      return rounded(std::log(static_cast<double>(rounded(std::exp(static_cast<double>(bx))) + 1.0f))) * a;
    }
    // x / (1 + |x|): the reciprocal alone loses the sign and the slope.
    case ActivationKind::SoftSign: return x / (1.0f + std::fabs(x));
    case ActivationKind::Swish: {
      const float t = -x * a;
      return x / (rounded(std::exp(static_cast<double>(t))) + 1.0f);
    }
    case ActivationKind::Tanh: {
      const float bx = b * x;
      return rounded(std::tanh(static_cast<double>(bx))) * a;
    }
    case ActivationKind::Threshold: return x > a ? 1.0f : 0.0f;
    case ActivationKind::ThrReLU: return x > a ? x : 0.0f;
    // PReLU lands here as well and passes x through, since a scalar call has no slopes to choose
    // from.
    default: return x;
  }
}

bool FusedActivation::Prepare(const ActivationParams& params, const std::vector<DnnROOperand>& readOnlyOperands,
                              const std::vector<int32_t>& weights, int32_t weightIndex) {
  if (params.activationKind == static_cast<uint32_t>(ActivationKind::PReLU)) {
    if (weightIndex < 0 || static_cast<size_t>(weightIndex) >= weights.size()) return false;
    const int32_t idx = weights[static_cast<size_t>(weightIndex)];
    // A missing weight is an ordinary failure above, but a weight entry that points outside the
    // operand list is a broken invariant and fatal.
    DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < readOnlyOperands.size());
    const DnnROOperand& operand = readOnlyOperands[static_cast<size_t>(idx)];
    if (operand.tensorParams.HasUnknownDim()) return false;
    CpuBufferTensor view;
    if (!operand.GetTensorView(view, false) || view.Data() == nullptr) return false;
    // The slopes are built in a local, because PrepareFloat32Tensor changes its destination even
    // when it fails; the member is replaced only after success.
    CpuBufferTensor slopes;
    if (!PrepareFloat32Tensor(slopes, view, false)) return false;
    mSlopes = slopes;
  } else {
    mSlopes.Release();
  }
  mParams = params;
  return true;
}

bool FusedActivation::Apply(CpuBufferTensor& dst, const CpuBufferTensor& src, TensorLayoutKind layoutKind) const {
  if (!dst.IsAllocated() || !src.IsAllocated() || !dst.IsFullyPacked() || !src.IsFullyPacked()) return false;
  if (mParams.activationKind >= ActivationKindCount) return false;
  // An empty source succeeds at once, before the counts are compared, so the destination's count
  // does not matter then. The element type is not tested here: the caller has to pass float32 on
  // both sides.
  const int64_t n = elementCount(src.mShape);
  if (n <= 0) return true;
  if (elementCount(dst.mShape) != n) return false;
  const auto* in = reinterpret_cast<const float*>(src.Data());
  auto* out = reinterpret_cast<float*>(dst.Data());
  const uint32_t kind = mParams.activationKind;
  if (kind == static_cast<uint32_t>(ActivationKind::PReLU)) {
    if (src.mShape.Dim() < 2 || src.mShape.Dim() != dst.mShape.Dim()) return false;
    return ApplyPReLU(out, in, src, n, layoutKind);
  }
  if (kind == static_cast<uint32_t>(ActivationKind::None)) {
    // memmove allows the two buffers to overlap, and an in-place call has nothing to do.
    if (out != in) std::memmove(out, in, static_cast<size_t>(n) * sizeof(float));
    return true;
  }
  const float a = mParams.constA;
  const float b = mParams.constB;
  for (int64_t i = 0; i < n; ++i) out[i] = ActivateScalar(kind, in[i], a, b);
  return true;
}

bool FusedActivation::ApplyPReLU(float* dst, const float* src, const CpuBufferTensor& source, int64_t n,
                                 TensorLayoutKind layoutKind) const {
  const TensorShape& shape = source.mShape;
  if (!mSlopes.IsAllocated() || !mSlopes.IsFullyPacked()) return false;
  const int64_t c = elementCount(mSlopes.mShape);
  const auto* slopes = reinterpret_cast<const float*>(mSlopes.Data());
  if (slopes == nullptr) return false;
  // A single slope needs no channel axis, so it works for every layout, also for those refused
  // further down.
  if (c == 1) {
    const float slope = slopes[0];
    for (int64_t i = 0; i < n; ++i) dst[i] = src[i] >= 0.0f ? src[i] : src[i] * slope;
    return true;
  }
  if (layoutKind == TensorLayoutKind::NCWcB || layoutKind == TensorLayoutKind::NCHWcB ||
      layoutKind == TensorLayoutKind::NCScB) {
    return ApplyPReLUBlocked(dst, src, source, c);
  }
  const int32_t rank = shape.Dim();
  int32_t axis = GetChannelAxis(layoutKind, rank);
  // A layout without a channel axis is refused, except NoLayout, which takes axis 1 as its
  // channels. A layout that has one must also be canonical, because the loops below expect all
  // channels on one axis.
  if (axis < 0) {
    if (layoutKind != TensorLayoutKind::NoLayout) return false;
    axis = 1;
  } else if (!IsCanonicalLayoutKind(layoutKind)) {
    return false;
  }
  DRAV_CHECK(axis >= 0 && axis < rank);
  // Folds the shape into outer x channels x inner around the channel axis. Shape [2, 3, 4, 5] with
  // axis 1 gives 2 x 3 x 20, and channel 2 of outer index 1 starts at (1 * 3 + 2) * 20 = 100.
  int64_t outer = 1;
  for (int32_t i = 0; i < axis; ++i) outer *= shape[i];
  const int64_t channels = shape[axis];
  int64_t inner = 1;
  for (int32_t i = axis + 1; i < rank; ++i) inner *= shape[i];
  if (channels != c) return false;
  for (int64_t o = 0; o < outer; ++o) {
    for (int64_t j = 0; j < channels; ++j) {
      const float slope = slopes[j];
      const int64_t base = (o * channels + j) * inner;
      for (int64_t k = 0; k < inner; ++k) {
        const float x = src[base + k];
        dst[base + k] = x >= 0.0f ? x : x * slope;
      }
    }
  }
  return true;
}

bool FusedActivation::ApplyPReLUBlocked(float* dst, const float* src, const CpuBufferTensor& source, int64_t c) const {
  const TensorShape& shape = source.mShape;
  const int32_t rank = shape.Dim();
  if (rank < 3) return false;
  const int64_t batches = shape[0];
  const int64_t blocks = shape[1];
  const int64_t block = shape[rank - 1];
  // The dims between the block count and the block size; at rank 3 there are none and the product
  // stays 1.
  int64_t spatial = 1;
  for (int32_t i = 2; i < rank - 1; ++i) spatial *= shape[i];
  // The logical channel count the blocked tensor was laid out for.
  const int64_t channels = source.mLayoutParams[2];
  if (channels != c || block < 1 || (block & (block - 1)) != 0 || blocks * block < channels) return false;
  const auto* slopes = reinterpret_cast<const float*>(mSlopes.Data());
  for (int64_t nIdx = 0; nIdx < batches; ++nIdx) {
    for (int64_t b = 0; b < blocks; ++b) {
      // With 10 channels in blocks of 8, block 0 has 8 lanes and block 1 has 2. For a block wholly
      // past the channels the value is 0 or negative, and the lane loop does not run.
      const int64_t lanes = std::min<int64_t>(block, channels - b * block);
      for (int64_t p = 0; p < spatial; ++p) {
        const int64_t base = ((nIdx * blocks + b) * spatial + p) * block;
        for (int64_t j = 0; j < lanes; ++j) {
          const float x = src[base + j];
          dst[base + j] = x >= 0.0f ? x : x * slopes[b * block + j];
        }
      }
    }
  }
  return true;
}

bool PrepareFloat32Tensor(CpuBufferTensor& dst, const CpuBufferTensor& src, bool forceCopy) {
  if (!src.IsAllocated()) return false;
  dst.mDataKind = StorageDataKind::Fp32;
  if (src.mDataKind != StorageDataKind::Fp32 || forceCopy) {
    CpuBufferTensor converted;
    if (!ConvertTensorToFloat32(converted, src, GetCpuDevice(), TensorLayoutParams{0, 0, 0})) {
      dst.Release();
      return false;
    }
    dst = converted;
    return true;
  }
  // The shared case copies no elements: dst refers to src's storage, with strides computed from
  // the shape alone. It therefore relies on src being densely packed.
  dst.mShape = src.mShape;
  if (!CalcDenseStrides(dst.mStrides, dst.mShape)) return false;
  dst.mStorage = src.mStorage;
  return true;
}

bool PermuteToFloat32Tensor(CpuBufferTensor& dst, const CpuBufferTensor& src, const int32_t* perm, IDevice* device) {
  if (!src.IsAllocated() || perm == nullptr) return false;
  const int32_t rank = src.mShape.Dim();
  // The copy supplies the rank; each dim is then overwritten. A source of [2, 3, 4] with perm {2,
  // 0, 1} gives [4, 2, 3].
  TensorShape shape = src.mShape;
  for (int32_t i = 0; i < rank; ++i) {
    DRAV_CHECK(perm[i] >= 0 && perm[i] < rank);
    shape[i] = src.mShape[perm[i]];
  }
  if (!dst.Allocate(device, shape, StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64)) return false;
  int32_t dims[8];
  int64_t strides[8];
  for (int32_t i = 0; i < rank; ++i) {
    dims[i] = src.mShape[i];
    strides[i] = src.mStrides[i];
  }
  // Dims and strides are handed over in the source's own axis order, and perm alone carries the
  // reordering.
  return PermuteND<4>(dst.Data(), src.Data(), rank, dims, strides, perm);
}

}  // namespace drav::cpu
