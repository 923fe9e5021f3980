/*
 * Reduces a tensor along a set of axes, one axis per pass, each later pass reading what the one
 * before it wrote. In a pass, reduceLoop puts every element through transform, joins the results
 * with fold and closes with finish; passKind may swap the kind so that the passes add up to one
 * reduction. KerReduce only copies the parameters into the implementation, whose Run does the
 * checks on kind, axes and shapes.
 */
#include "nn/framework/cpu/KerReduce.h"

#include <cmath>
#include <cstring>
#include <set>
#include <type_traits>
#include <vector>

#include "nn/framework/cpu/IntegerConversion.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

namespace reduce_detail {

// Integers are added as unsigned 64-bit values, so an overflow wraps modulo 2^64 where a signed
// addition would be undefined.
template <class T>
T wrapAdd(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a + b;
  } else {
    return static_cast<T>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
  }
}

// The low 64 bits of a product are the same for signed and unsigned factors, so going through
// uint64_t keeps -3 * 5 at -15 and lets an overflow wrap.
template <class T>
T wrapMul(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a * b;
  } else {
    return static_cast<T>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
  }
}

// The negation is done unsigned because the s64 minimum has no positive counterpart: it comes back
// unchanged instead of overflowing.
template <class T>
T magnitude(T x) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::fabs(x);
  } else {
    return x < 0 ? static_cast<T>(uint64_t{0} - static_cast<uint64_t>(x)) : x;
  }
}

// A double result in the element type: rounded to float, or truncated
// toward zero (the minimum where s64 cannot hold it).
template <class T>
T fromDouble(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    return cpu::TruncateOrMinimum<T>(v);
  }
}

// What an element contributes before it is folded in.
template <class T>
T transform(ReduceKind kind, T x) {
  switch (kind) {
    case ReduceKind::L1: return magnitude(x);
    case ReduceKind::L2:
    case ReduceKind::SumSquare: return wrapMul(x, x);
    case ReduceKind::LogSumExp: return fromDouble<T>(std::exp(static_cast<double>(x)));
    default: return x;
  }
}

// For floats, fmax and fmin return the other operand when one is NaN, so a NaN survives Max or Min
// only if every element folded is NaN. Kinds without a case of their own, such as L1, L2 and Mean,
// are sums of their transformed elements.
template <class T>
T fold(ReduceKind kind, T acc, T v) {
  switch (kind) {
    case ReduceKind::Max:
      if constexpr (std::is_floating_point_v<T>) {
        return std::fmax(acc, v);
      } else {
        return v > acc ? v : acc;
      }
    case ReduceKind::Min:
      if constexpr (std::is_floating_point_v<T>) {
        return std::fmin(acc, v);
      } else {
        return v < acc ? v : acc;
      }
    case ReduceKind::Prod: return wrapMul(acc, v);
    default: return wrapAdd(acc, v);
  }
}

// Closes one accumulator; n is the length of the axis this pass reduced. Integer results lose
// their fraction toward zero: an s64 Mean of -3 and -4 is -7 / 2 = -3, and an L2 of 1 and 2 is the
// root of 5, stored as 2.
template <class T>
T finish(ReduceKind kind, T acc, int64_t n) {
  switch (kind) {
    case ReduceKind::L2: return fromDouble<T>(std::sqrt(static_cast<double>(acc)));
    case ReduceKind::LogSum:
    case ReduceKind::LogSumExp: return fromDouble<T>(std::log(static_cast<double>(acc)));
    case ReduceKind::Mean:
      if constexpr (std::is_floating_point_v<T>) {
        return acc / static_cast<T>(n);
      } else {
        return static_cast<T>(acc / n);
      }
    default: return acc;
  }
}

// Treats src as outer x n x inner and folds the middle axis. For a 2x3x4 tensor reduced over axis
// 1, outer is 2, n is 3 and inner is 4, so the first result folds elements 0, 4 and 8. The first
// element seeds the accumulator, which spares Max and Min a start value but requires n to be at
// least 1.
template <class T>
void reduceLoop(ReduceKind kind, T* dst, const T* src, int64_t outer, int64_t n, int64_t inner) {
  for (int64_t o = 0; o < outer; ++o) {
    for (int64_t j = 0; j < inner; ++j) {
      const T* x = src + o * n * inner + j;
      T acc = transform(kind, x[0]);
      for (int64_t t = 1; t < n; ++t) acc = fold(kind, acc, transform(kind, x[t * inner]));
      dst[o * inner + j] = finish(kind, acc, n);
    }
  }
}

// The kind a pass runs: the element transform of SumSquare belongs to the
// first pass only, and LogSum's log to the last only; between them both
// are plain sums.
ReduceKind passKind(ReduceKind kind, int32_t pass, int32_t passes) {
  // For the rows 1, 2 and 3, 4 the first pass over axis 0 gives 10 and 20. The second must add
  // them to 30; squaring again would give 500.
  if (kind == ReduceKind::SumSquare && pass > 0) return ReduceKind::Sum;
  if (kind == ReduceKind::LogSum && pass < passes - 1) return ReduceKind::Sum;
  return kind;
}

}  // namespace reduce_detail

bool ImplRefReduce::Run(CpuBufferTensor& out, const CpuBufferTensor& in, DnnCpuTempStorageManager& temp) const {
  using namespace reduce_detail;
  if (!out.IsAllocated() || !in.IsAllocated() || !out.IsFullyPacked() || !in.IsFullyPacked()) return false;
  if (out.mDataKind != in.mDataKind || static_cast<uint32_t>(in.mDataKind) > 12) return false;
  const uint32_t size = GetDataKindSize(in.mDataKind);
  if (size == 0) return false;
  int32_t count = 1;
  if (in.mShape.Dim() > 0 && !CalcElementCount(count, in.mShape.Dim(), in.mShape.mDims)) return false;
  // The unsigned cast makes a negative kind fail this test too, before the value is turned into
  // the enum.
  if (static_cast<uint32_t>(reduceKind) >= ReduceKindCount) return false;
  const auto kind = static_cast<ReduceKind>(reduceKind);

  std::set<int32_t> axisSet;
  if (!CollectAxes(axisSet, axes, in.mShape.Dim())) return false;
  // The copy moves bytes and does no arithmetic, so it comes before the test that limits the
  // reductions to s64 and fp32.
  if (axisSet.empty() && kind == ReduceKind::Sum && noopWithEmptyAxes != 0) {
    if (out.mShape.Count() != count) return false;
    std::memcpy(out.Data(), in.Data(), static_cast<size_t>(count) * size);
    return true;
  }
  if (in.mDataKind != StorageDataKind::S64 && in.mDataKind != StorageDataKind::Fp32) return false;

  TensorShape work = in.mShape;
  // Reducing everything is done as one pass over a flat axis of count elements, with outer and
  // inner both 1.
  if (axisSet.empty()) {
    axisSet = {0};
    work = TensorShape{count};
  }
  // The set yields each axis once and in ascending order, so a repeated axis is not reduced twice.
  const std::vector<int32_t> order(axisSet.begin(), axisSet.end());
  const auto passes = static_cast<int32_t>(order.size());
  const uint32_t bytes = static_cast<uint32_t>(count) * size;
  TempBlockLease a;
  TempBlockLease b;
  // The last pass writes to out, so two passes need one scratch buffer and three or more need two.
  // The leases are held until Run returns because later passes read from them.
  if (passes >= 2) {
    a = temp.Acquire(bytes, 64);
    if (a.Data() == nullptr) return false;
  }
  if (passes >= 3) {
    b = temp.Acquire(bytes, 64);
    if (b.Data() == nullptr) return false;
  }
  const uint8_t* source = in.Data();
  for (int32_t p = 0; p < passes; ++p) {
    const int32_t axis = order[static_cast<size_t>(p)];
    int64_t outer = 1;
    int64_t inner = 1;
    for (int32_t i = 0; i < axis; ++i) outer *= work[i];
    for (int32_t i = axis + 1; i < work.Dim(); ++i) inner *= work[i];
    const int64_t n = work[axis];
    // Even passes write a and odd ones b, so a pass never overwrites the scratch buffer it is
    // reading.
    uint8_t* destination = p % 2 == 0 ? a.Data() : b.Data();
    if (p == passes - 1) {
      // Only the element count is compared, so an output that keeps the reduced axes at size 1 and
      // one that drops them both fit.
      if (out.mShape.Count() != outer * inner) return false;
      destination = out.Data();
    }
    const ReduceKind k = passKind(kind, p, passes);
    if (in.mDataKind == StorageDataKind::Fp32) {
      reduceLoop(k, reinterpret_cast<float*>(destination), reinterpret_cast<const float*>(source), outer, n, inner);
    } else {
      reduceLoop(k, reinterpret_cast<int64_t*>(destination), reinterpret_cast<const int64_t*>(source), outer, n, inner);
    }
    // The reduced axis stays in place with size 1, which keeps the remaining axis numbers valid.
    // For 2x3x4 over axes 0 and 2, the second pass sees 1x3x4 and runs with outer 3, n 4 and inner
    // 1.
    work[axis] = 1;
    source = destination;
  }
  return true;
}

}  // namespace drav::uref

namespace drav::CpuRefB {

bool KerReduce::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const ReduceParams& p = mpOperator->params.reduce;
  mImpl.reduceKind = static_cast<int32_t>(p.reduceKind);
  mImpl.axes = p.axes;
  mImpl.keepDims = p.keepDims != 0 ? 1 : 0;
  mImpl.noopWithEmptyAxes = p.reduceOption != 0 ? 1 : 0;
  return true;
}

bool KerReduce::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  return mImpl.Run(out, in, workspace.CpuTempStorage());
}

}  // namespace drav::CpuRefB
