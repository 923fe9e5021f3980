/*
 * Quantizes float weights, either rounding them to the representable steps while keeping them
 * floats, or storing them as signed bytes. The operand methods first have planWeights check the
 * operand and work out range and loop sizes, then pass raw pointers to the per-tensor or per-axis
 * functions, and update the operand's description last. Both forms share the rounding and clamping
 * of quantizeOne, which relies on the rounding mode set further up the call path.
 */
#include "nn/framework/runtime/WeightQuantization.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "nn/framework/runtime/FpControl.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Operands.h"

namespace drav {

namespace {

// The smallest positive subnormal float: a scale at or below it has no
// usable inverse.
constexpr float kSmallestScale = 1.401298464324817e-45f;

bool scaleUsable(float scale) {
  if (std::fabs(scale) <= kSmallestScale) {
    DRAV_LOG(Error) << "Quantize scale: " << scale << " is too small";
    return false;
  }
  return true;
}

// q for one value, in the current (nearest) rounding mode. Never converts a
// float outside the integer range.
int32_t quantizeOne(float value, float inverse, int8_t zeroPoint, int32_t qmin, int32_t qmax) {
  // With scale 0.5 and zero point 3, 1.25 becomes 2.5, rounds to the even 2 and gives q = 5;
  // fakeRun turns that back into 1.0.
  const float v = value * inverse;
  if (std::isnan(v)) return qmin;
  // 2^31 is exact as a float and is the first value too large, hence >= here but < in the next
  // test, where -2^31 still fits.
  if (v >= 2147483648.0f) return qmax;
  if (v < -2147483648.0f) return qmin;
  // Summed in 64 bits: v may be -2^31, and a negative zero point would take the sum below the
  // 32-bit range.
  const int64_t q = int64_t{zeroPoint} + static_cast<int64_t>(std::nearbyint(v));
  if (q < qmin) return qmin;
  if (q > qmax) return qmax;
  return static_cast<int32_t>(q);
}

void fakeRun(float* output, const float* input, size_t n, float scale, int8_t zeroPoint, int32_t qmin, int32_t qmax) {
  const float inverse = 1.0f / scale;
  for (size_t i = 0; i < n; ++i) {
    // The input is read before the output at the same index is written, so both may be one buffer,
    // as in ApplyFakeQuantization.
    const int32_t q = quantizeOne(input[i], inverse, zeroPoint, qmin, qmax);
    output[i] = static_cast<float>(q - zeroPoint) * scale;
  }
}

void s8Run(int8_t* output, const float* input, size_t n, float scale, int8_t zeroPoint, int32_t qmin, int32_t qmax) {
  const float inverse = 1.0f / scale;
  for (size_t i = 0; i < n; ++i) {
    // The cast keeps the value only while qmin and qmax lie within -128..127, as GetQuantRange
    // yields for depths 1 to 8.
    output[i] = static_cast<int8_t>(quantizeOne(input[i], inverse, zeroPoint, qmin, qmax));
  }
}

template <class Out, class Run>
bool perAxis(Out* output, const float* input, size_t outer, size_t channels, size_t inner, const float* scales,
             const int8_t* zeroPoints, int32_t qmin, int32_t qmax, Run run) {
  if (output == nullptr || input == nullptr || scales == nullptr || zeroPoints == nullptr) return false;
  if (outer == 0 || channels == 0 || inner == 0) return false;
  // Set around the whole loop, because nearbyint in quantizeOne rounds by the current mode.
  RoundingModeGuard nearest(fp_word::RoundNearest);
  for (size_t o = 0; o < outer; ++o) {
    for (size_t j = 0; j < channels; ++j) {
      if (!scaleUsable(scales[j])) return false;
      // With 3 channels and inner 4, outer step 1 and channel 2 start at (1 * 3 + 2) * 4 = 20 and
      // cover 20 to 23.
      const size_t at = (o * channels + j) * inner;
      run(output + at, input + at, inner, scales[j], zeroPoints[j], qmin, qmax);
    }
  }
  return true;
}

// What both weight quantizations need of an operand; false when it cannot
// be quantized.
struct WeightPlan {
  const float* values = nullptr;
  size_t elements = 0;
  size_t outer = 1;
  size_t channels = 1;
  size_t inner = 1;
  bool perAxis = false;
  const float* scales = nullptr;
  const int8_t* zeroPoints = nullptr;
  QuantRange range{0, 0};
};

bool planWeights(const DnnROOperand& operand, WeightPlan& plan) {
  const DnnTensorParams& params = operand.tensorParams;
  const DnnQuantParams& quant = params.quant;
  if (params.dataKind != StorageDataKind::Fp32 || params.isQuantized == 0) return false;
  if (operand.data.Data() == nullptr || operand.data.size == 0) return false;
  const TensorShape& shape = params.logicShape;
  if (shape.mSize < 1 || shape.mSize > MaxTensorDim) return false;
  if (quant.scales.Data() == nullptr || quant.zeroPoints.Data() == nullptr) return false;
  if (!DnnQuantParams::IsBitDepthValid(quant)) return false;
  if (quant.bitDepth == 0) {
    // 2^(bitDepth-1) would be a negative shift: there is no range to clamp to.
    DRAV_LOG(Error) << "Illegal parameter: Quantize bitDepth 0 has no integer range";
    return false;
  }
  const int32_t count = quant.numScaleAndZeroPoints;
  if (count <= 0) return false;
  if (uint64_t{quant.scales.size} < uint64_t{4} * static_cast<uint32_t>(count)) return false;
  if (quant.zeroPoints.size < static_cast<uint32_t>(count)) return false;

  uint64_t elements = 1;
  for (int32_t i = 0; i < shape.mSize; ++i) {
    if (shape.mDims[i] < 0) return false;
    elements *= static_cast<uint64_t>(shape.mDims[i]);
    // Tested after each factor, so the 64-bit product cannot wrap and the count fits
    // QuantizeToS8's 32-bit allocation size.
    if (elements > UINT32_MAX) return false;
  }
  // The data must hold every element the shape names.
  if (elements * sizeof(float) > operand.data.size) return false;

  plan.values = reinterpret_cast<const float*>(operand.data.Data());
  plan.elements = static_cast<size_t>(elements);
  plan.scales = reinterpret_cast<const float*>(quant.scales.Data());
  plan.zeroPoints = reinterpret_cast<const int8_t*>(quant.zeroPoints.Data());
  plan.range = GetQuantRange(quant.bitDepth, quant.fullRange != 0);
  // A single scale covers the whole tensor and the axis is ignored. An empty tensor passes here
  // and is refused by the n == 0 test of the per-tensor functions.
  if (count < 2) return true;

  plan.perAxis = true;
  if (elements == 0) {
    DRAV_LOG(Error) << "Quantization empty input";
    return false;
  }
  const int32_t rank = shape.mSize;
  // Folds the axis into 0..rank-1: for rank 4, -1 gives 3; for rank 3, -8 goes through -2 to 1.
  const int32_t axis = ((rank + quant.axis) % rank + rank) % rank;
  plan.outer = 1;
  plan.inner = 1;
  // Dims 2, 3, 4, 5 with axis 1 give outer 2, channels 3 and inner 20.
  for (int32_t i = 0; i < axis; ++i) plan.outer *= static_cast<size_t>(shape.mDims[i]);
  for (int32_t i = axis + 1; i < rank; ++i) plan.inner *= static_cast<size_t>(shape.mDims[i]);
  plan.channels = static_cast<size_t>(shape.mDims[axis]);
  // Keeps the per-channel reads of scales and zero points within the count checked above.
  if (plan.channels != static_cast<size_t>(count)) {
    DRAV_LOG(Error) << "Quantization axis length " << plan.channels << " != numScaleAndZeroPoints " << count;
    return false;
  }
  return true;
}

}  // namespace

QuantRange GetQuantRange(uint32_t bitDepth, bool fullRange) {
  // Depth 8 gives -128..127 with fullRange and -127..127 without. bitDepth must be at least 1, or
  // the unsigned subtraction wraps and the shift is undefined.
  const int32_t half = int32_t{1} << (bitDepth - 1);
  return {fullRange ? -half : -(half - 1), half - 1};
}

bool FakeQuantizePerTensor(float* output, const float* input, size_t n, float scale, int8_t zeroPoint, int32_t qmin,
                           int32_t qmax) {
  if (output == nullptr || input == nullptr || n == 0) return false;
  if (!scaleUsable(scale)) return false;
  RoundingModeGuard nearest(fp_word::RoundNearest);
  fakeRun(output, input, n, scale, zeroPoint, qmin, qmax);
  return true;
}

bool FakeQuantizePerAxis(float* output, const float* input, size_t outer, size_t channels, size_t inner,
                         const float* scales, const int8_t* zeroPoints, int32_t qmin, int32_t qmax) {
  return perAxis(output, input, outer, channels, inner, scales, zeroPoints, qmin, qmax, fakeRun);
}

bool QuantizePerTensorToS8(int8_t* output, const float* input, size_t n, float scale, int8_t zeroPoint, int32_t qmin,
                           int32_t qmax) {
  if (output == nullptr || input == nullptr || n == 0) return false;
  if (!scaleUsable(scale)) return false;
  RoundingModeGuard nearest(fp_word::RoundNearest);
  s8Run(output, input, n, scale, zeroPoint, qmin, qmax);
  return true;
}

bool QuantizePerAxisToS8(int8_t* output, const float* input, size_t outer, size_t channels, size_t inner,
                         const float* scales, const int8_t* zeroPoints, int32_t qmin, int32_t qmax) {
  return perAxis(output, input, outer, channels, inner, scales, zeroPoints, qmin, qmax, s8Run);
}

bool DnnROOperand::ApplyFakeQuantization() {
  WeightPlan plan;
  if (!planWeights(*this, plan)) return false;
  if (data.mem.RefCount() > 1) {
    // Another operand (the model this one was copied from) shares the
    // block: quantize a copy of its own.
    MemBlob own;
    if (!own.Allocate(data.size, 64)) return false;
    std::memcpy(own.Data(), data.Data(), data.size);
    data = own;
    plan.values = reinterpret_cast<const float*>(data.Data());
  }
  // Taken after the possible swap, so the writes go to the operand's own block.
  float* values = reinterpret_cast<float*>(data.Data());
  const QuantRange r = plan.range;
  const bool ok = plan.perAxis ? FakeQuantizePerAxis(values, values, plan.outer, plan.channels, plan.inner, plan.scales,
                                                     plan.zeroPoints, r.qmin, r.qmax)
                               : FakeQuantizePerTensor(values, values, plan.elements, plan.scales[0],
                                                       plan.zeroPoints[0], r.qmin, r.qmax);
  if (!ok) return false;
  // The floats now carry the rounding themselves, and planWeights turns a second call away. The
  // reset waits until here because the plan's scales and zero points point into quant's blobs.
  tensorParams.isQuantized = 0;
  tensorParams.quant.Reset();
  return true;
}

bool DnnROOperand::QuantizeToS8() {
  WeightPlan plan;
  if (!planWeights(*this, plan)) return false;
  // Writing to a new block leaves the float data intact for other holders and when the run fails.
  MemBlob block;
  if (!block.Allocate(static_cast<uint32_t>(plan.elements), 64)) return false;
  int8_t* out = reinterpret_cast<int8_t*>(block.Data());
  const QuantRange r = plan.range;
  const bool ok = plan.perAxis ? QuantizePerAxisToS8(out, plan.values, plan.outer, plan.channels, plan.inner,
                                                     plan.scales, plan.zeroPoints, r.qmin, r.qmax)
                               : QuantizePerTensorToS8(out, plan.values, plan.elements, plan.scales[0],
                                                       plan.zeroPoints[0], r.qmin, r.qmax);
  if (!ok) return false;
  // quant and isQuantized stay, since the scale and zero point are still needed to interpret the
  // bytes. The new kind makes a repeated call fail in planWeights.
  data = block;
  tensorParams.dataKind = StorageDataKind::S8;
  return true;
}

}  // namespace drav
