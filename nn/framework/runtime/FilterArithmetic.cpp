/*
 * Works out window sizes and paddings one dimension at a time: the scalar functions compute in 64
 * bits, then narrow through store, which refuses anything outside 32 bits. The 2-D and 3-D size
 * overloads run the scalar rule over the axes and stop at the first refusal. The padding functions
 * first check that the caller's output size agrees with the 'SAME' size rule, then split the
 * total. The two plane checks are separate: they bound how far an output plane may outgrow its
 * input.
 */
#include "nn/framework/runtime/FilterArithmetic.h"

#include <algorithm>
#include <limits>

#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/ModelLimits.h"

namespace drav {

namespace {

bool fits(int64_t value) {
  return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// On refusal `out` keeps its old value, so callers must test the result before reading it.
bool store(int32_t& out, int64_t value) {
  if (!fits(value)) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// ceil(a / b) as (a + b - 1) / b with C division (toward zero), b >= 1.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Each step of the 32-bit formula, done in 64 bits: the inputs are 32-bit,
// so no step here can leave 64 bits.
int64_t dilatedExtent(const Filter1DParams& axis) { return (int64_t{axis.kernelSize} - 1) * axis.dilation; }

// Axes run in order and the first refusal ends the loop. Entries of `out` before the refused axis
// are already written by then, so the array is only meaningful when this returns true.
template <int N, class Filter, class Fn>
bool eachAxis(int32_t* out, const Filter& filter, const int32_t* in, Fn fn) {
  for (int i = 0; i < N; ++i) {
    if (!fn(out[i], filter.axes[i], in[i])) return false;
  }
  return true;
}

// The odd pixel goes after.
bool splitPadding(int64_t total, int32_t& before, int32_t& after) {
  // A kernel shorter than the stride can need less than nothing: in 4, kernel 1, stride 2 and out
  // 2 give 2 * 1 + 0 + 1 - 4 = -1, which becomes no padding.
  if (total < 0) total = 0;
  if (!fits(total)) return false;
  before = static_cast<int32_t>(total / 2);
  // Taking the remainder keeps before + after equal to the total: 3 splits into 1 and 2.
  after = static_cast<int32_t>(total - total / 2);
  return true;
}

}  // namespace

// With in 7, kernel 3, stride 2, dilation 1 and pads 1 and 1, n is 7 + 2 - 2 - 1 = 6 and the size
// is 6 / 2 + 1 = 4. Only the stride and the 32-bit range are checked here, so true does not
// promise a positive size.
bool CalcConvOutSize(int32_t& out, const Filter1DParams& axis, int32_t in) {
  if (axis.stride < 1) return false;
  if (axis.paddingMode == PaddingSame) return store(out, ceilDiv(in, axis.stride));
  const int64_t n = int64_t{in} + axis.paddingBefore + axis.paddingAfter - dilatedExtent(axis) - 1;
  // n is checked before the division because a large stride could bring an out-of-range n back
  // into range: 2^31 with stride 2 would give a size that fits, yet it is refused.
  if (!fits(n)) return false;
  return store(out, n / axis.stride + 1);
}

// With in 4, kernel 3, stride 2, dilation 1 and pads 1 and 1, the size is 2 + 2 * 3 - 1 - 1 + 1 =
// 7. Here only the final value is range-checked, in store.
bool CalcConvTransposeOutSize(int32_t& out, const Filter1DParams& axis, int32_t in) {
  if (axis.stride < 1) return false;
  if (axis.paddingMode == PaddingSame) return store(out, int64_t{in} * axis.stride);
  // This only logs; the size below is computed the same way with or without the warning.
  if (axis.kernelSize < axis.stride) {
    DRAV_LOG(Warning) << "transposed convolution with stride above kernel size: output size follows the "
                         "explicit-padding rule";
  }
  return store(
      out, dilatedExtent(axis) + int64_t{axis.stride} * (int64_t{in} - 1) - axis.paddingBefore - axis.paddingAfter + 1);
}

// With in 5, kernel 2, stride 2, dilation 1 and no padding, n is 3: floor mode gives 3 / 2 + 1 =
// 2, ceil mode gives q = 2 and a size of 3, the extra window being partly filled.
bool CalcPoolingOutSize(int32_t& out, const Filter1DParams& axis, bool ceilMode, int32_t in) {
  if (axis.stride < 1) return false;
  const int64_t stride = axis.stride;
  if (axis.paddingMode == PaddingSame) return store(out, ceilDiv(in, stride));
  const int64_t n = int64_t{in} + axis.paddingBefore + axis.paddingAfter -
                    int64_t{axis.dilation} * (int64_t{axis.kernelSize} - 1) - 1;
  if (!fits(n)) return false;
  if (!ceilMode) return store(out, n / stride + 1);
  const int64_t q = ceilDiv(n, stride);
  if (!fits(q)) return false;
  // Unpadded input takes q + 1 directly; the start test below applies only when there is padding
  // on at least one side.
  if (axis.paddingBefore == 0 && axis.paddingAfter == 0) return store(out, q + 1);
  // The last window must start inside the input or its leading padding.
  const int64_t limit = int64_t{in} + axis.paddingBefore;
  // With in 4, kernel 2, stride 3, dilation 1 and pads 1 and 1, n is 4, q is 2 and the limit is 5.
  // A window at 6 would start past the limit, so it is dropped; the one at 3 starts inside and the
  // size is 2.
  if (q * stride < limit) return store(out, q + 1);
  if ((q - 1) * stride < limit) return store(out, q);
  // Reached when trailing padding is long against the stride: in 1, kernel 1, stride 1 and pads 0
  // and 3 give q = 3 with a limit of 1, so neither 3 nor 2 lies below it.
  return false;
}

bool CalcConvOutSize(int32_t out[2], const Filter2DParams& filter, const int32_t in[2]) {
  // The lambda is needed to select the scalar overload: the bare function name is overloaded, so
  // eachAxis could not deduce its type.
  return eachAxis<2>(out, filter, in,
                     [](int32_t& o, const Filter1DParams& a, int32_t i) { return CalcConvOutSize(o, a, i); });
}

bool CalcConvOutSize(int32_t out[3], const Filter3DParams& filter, const int32_t in[3]) {
  return eachAxis<3>(out, filter, in,
                     [](int32_t& o, const Filter1DParams& a, int32_t i) { return CalcConvOutSize(o, a, i); });
}

bool CalcConvTransposeOutSize(int32_t out[2], const Filter2DParams& filter, const int32_t in[2]) {
  return eachAxis<2>(out, filter, in,
                     [](int32_t& o, const Filter1DParams& a, int32_t i) { return CalcConvTransposeOutSize(o, a, i); });
}

bool CalcConvTransposeOutSize(int32_t out[3], const Filter3DParams& filter, const int32_t in[3]) {
  return eachAxis<3>(out, filter, in,
                     [](int32_t& o, const Filter1DParams& a, int32_t i) { return CalcConvTransposeOutSize(o, a, i); });
}

bool CalcPoolingOutSize(int32_t out[2], const Filter2DParams& filter, bool ceilMode, const int32_t in[2]) {
  // eachAxis passes only the output, axis and input, so the ceil mode travels in the capture.
  return eachAxis<2>(out, filter, in, [ceilMode](int32_t& o, const Filter1DParams& a, int32_t i) {
    return CalcPoolingOutSize(o, a, ceilMode, i);
  });
}

bool CalcPoolingOutSize(int32_t out[3], const Filter3DParams& filter, bool ceilMode, const int32_t in[3]) {
  return eachAxis<3>(out, filter, in, [ceilMode](int32_t& o, const Filter1DParams& a, int32_t i) {
    return CalcPoolingOutSize(o, a, ceilMode, i);
  });
}

// With in 6, kernel 3, stride 2 and dilation 1, out must be 3 and the total is 2 * 2 + 2 + 1 - 6 =
// 1, split 0 before and 1 after. The padding mode is not consulted, so callers decide when 'SAME'
// applies.
bool CalcSamePadding1D(const Filter1DParams& axis, int32_t in, int32_t out, int32_t& before, int32_t& after) {
  if (axis.stride < 1) return false;
  if (int64_t{out} != ceilDiv(in, axis.stride)) return false;
  const int64_t total = int64_t{axis.stride} * (int64_t{out} - 1) + dilatedExtent(axis) + 1 - in;
  return splitPadding(total, before, after);
}

bool CalcSamePadding2D(const Filter2DParams& filter, const int32_t in[2], const int32_t out[2], int32_t pads[4]) {
  for (int i = 0; i < 2; ++i) {
    // Each axis owns two neighbouring entries, so axis 1 fills pads[2] and pads[3]. A refusal on a
    // later axis leaves the earlier pairs written.
    if (!CalcSamePadding1D(filter.axes[i], in[i], out[i], pads[2 * i], pads[2 * i + 1])) return false;
  }
  return true;
}

bool CalcSamePadding3D(const Filter3DParams& filter, const int32_t in[3], const int32_t out[3], int32_t pads[6]) {
  for (int i = 0; i < 3; ++i) {
    if (!CalcSamePadding1D(filter.axes[i], in[i], out[i], pads[2 * i], pads[2 * i + 1])) return false;
  }
  return true;
}

bool CalcSamePaddingTranspose2D(const Filter2DParams& filter, const int32_t in[2], const int32_t out[2],
                                int32_t pads[4]) {
  for (int i = 0; i < 2; ++i) {
    const Filter1DParams& axis = filter.axes[i];
    if (axis.stride < 1) return false;
    if (int64_t{out[i]} != int64_t{in[i]} * axis.stride) return false;
    // Kernel 3 with stride 2 and dilation 1 gives 2 - 2 + 1 = 1, so pads 0 and 1; kernel 1 with
    // stride 2 gives -1, which splitPadding turns into 0.
    const int64_t total = dilatedExtent(axis) - axis.stride + 1;
    if (!splitPadding(total, pads[2 * i], pads[2 * i + 1])) return false;
  }
  return true;
}

bool FilterPlaneFits(const char* name, int32_t spatial, const int32_t* in, const int32_t* out) {
  int64_t inPlane = 1;
  int64_t outPlane = 1;
  for (int32_t s = 0; s < spatial; ++s) {
    // A size of zero or less counts as 1, so it can't cancel the other dimensions and hide a large
    // plane.
    inPlane *= in[s] > 0 ? in[s] : 1;
    outPlane *= out[s] > 0 ? out[s] : 1;
    // Each factor is below 2^31: stop before the products leave 64 bits.
    inPlane = std::min<int64_t>(inPlane, limits::kMaxTensorElements + 1);
    outPlane = std::min<int64_t>(outPlane, limits::kMaxTensorElements + 1);
  }
  // An output no larger than its input passes even above the growth limit, since only growth is
  // bounded.
  if (outPlane <= std::max(inPlane, limits::kMaxGrownElements)) return true;
  // The count logged is the capped one, so for very large planes it is a lower bound.
  DRAV_LOG(Error) << name << " op output plane of " << outPlane << " elements: pads and strides may grow a plane to "
                  << limits::kMaxGrownElements << " elements";
  return false;
}

// Takes finished element counts, without the clamping and capping of FilterPlaneFits, so the
// caller must have kept its products within 64 bits.
bool GrownPlaneFits(const char* name, int64_t inElements, int64_t outPlane) {
  if (outPlane <= std::max(inElements, limits::kMaxGrownElements)) return true;
  DRAV_LOG(Error) << name << " op output plane of " << outPlane << " elements: sizes may grow a plane to "
                  << limits::kMaxGrownElements << " elements beyond the input";
  return false;
}

}  // namespace drav
