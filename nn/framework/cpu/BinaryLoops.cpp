/*
 * Applies two-operand arithmetic, comparison and bitwise operations to whole tensors or to one
 * pair of values. A runtime kind is resolved once, by a group's switch, into a small function
 * object; that object goes to one of four walkers: a single value on the left, a single value on
 * the right, four axes by strides, or any rank through BroadcastIterator. The operation is thus a
 * compile-time type inside the loops, with no test of the kind per element. False comes back for a
 * kind outside the group, or when the iterator refuses to begin.
 */
#include "nn/framework/cpu/BinaryLoops.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "nn/framework/cpu/BroadcastIterator.h"
#include "nn/framework/cpu/IntegerConversion.h"
#include "nn/framework/runtime/OperatorParams.h"

namespace drav::cpu {

namespace binary_loops {

// Unsigned type of the same width as T, not a larger one. It is ill-formed for float, so it may be
// named only in the integer branches, which if constexpr discards for floating types.
template <class T>
using Wide = std::make_unsigned_t<T>;

// Integer arithmetic goes through the unsigned type so that overflow wraps
// instead of being undefined.
template <class T>
T add(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a + b;
  } else {
    // For int32_t, 2147483647 + 1 becomes 2147483648 unsigned and converts back to -2147483648.
    return static_cast<T>(static_cast<Wide<T>>(a) + static_cast<Wide<T>>(b));
  }
}

template <class T>
T sub(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a - b;
  } else {
    // Wraps the other way as well: for int32_t, -2147483648 - 1 gives 2147483647.
    return static_cast<T>(static_cast<Wide<T>>(a) - static_cast<Wide<T>>(b));
  }
}

template <class T>
T mul(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a * b;
  } else {
    // Keeps the low bits of the product: for int32_t, 65536 * 65536 is 2^32 and yields 0.
    return static_cast<T>(static_cast<Wide<T>>(a) * static_cast<Wide<T>>(b));
  }
}

// The two integer quotients that trap on x86 are given values: x / 0 is 0
// and the minimum / -1 is the minimum (the wrapped quotient).
template <class T>
T div(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a / b;
  } else {
    // Must come before the plain division below, which would trap on a zero divisor.
    if (b == 0) return 0;
    // Negates in unsigned arithmetic: 7 / -1 gives -7, while the minimum negates to itself instead
    // of overflowing.
    if (b == -1) return static_cast<T>(static_cast<Wide<T>>(0) - static_cast<Wide<T>>(a));
    // Rounds toward zero, so -7 / 2 is -3.
    return static_cast<T>(a / b);
  }
}

// Both operands pass through double whatever T is, so int64_t values beyond 2^53 can lose low bits
// before the power is taken.
template <class T>
T power(T a, T b) {
  const double r = std::pow(static_cast<double>(a), static_cast<double>(b));
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(r);
  } else {
    // An integer power may have no value in T: 10^10 exceeds int32_t and 0^-1 is infinite. A bare
    // cast of such a double would be undefined, hence the helper.
    return TruncateOrMinimum<T>(r);
  }
}

// fp32: a NaN yields the other operand; of two equal values +0 wins over -0.
template <class T>
T maximum(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    // The NaN tests come first because comparisons with NaN are false: the last line alone would
    // return b, even a NaN b. With two NaNs this returns b, still a NaN.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    // +0 and -0 compare equal, so the sign bit decides. Without this, maximum(+0, -0) would fall
    // through to b and return -0, making the result depend on operand order.
    if (a == b) return std::signbit(a) ? b : a;
  }
  return a > b ? a : b;
}

// fp32: a NaN yields the other operand; of two equal values -0 wins.
template <class T>
T minimum(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    // Mirror of the case in maximum: minimum(-0, +0) returns a here, where the final comparison
    // would have picked +0.
    if (a == b) return std::signbit(a) ? a : b;
  }
  return a < b ? a : b;
}

// The sum is rounded (fp32) or wraps (integers) before the halving.
template <class T>
T mean(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    // Two large values can overflow here although their mean would fit: 3e38f + 3e38f is infinite,
    // and so is the result.
    const T sum = a + b;
    return sum * static_cast<T>(0.5);
  } else {
    // add wraps first, so the int32_t mean of 2147483647 and 1 is -2147483648 / 2 = -1073741824.
    // The halving rounds toward zero: the mean of -3 and 0 is -1.
    return static_cast<T>(add(a, b) / 2);
  }
}

// Counts at or past the width are treated differently by size. 64-bit elements give 0 for them,
// while narrower ones use only the low five bits of the count, so a uint32_t shifted by 33 is
// shifted by 1.
template <class T>
T shiftLeft(T a, T b) {
  if constexpr (sizeof(T) == 8) {
    return b < 64 ? static_cast<T>(a << b) : 0;
  } else {
    // uint8_t is shifted in 32 bits and then cut to its low byte: 1 << 8 gives 0, but a count of
    // 32 masks to 0 and returns the value unchanged.
    return static_cast<T>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) & 31u));
  }
}

// Follows the same count rules as shiftLeft: a 64-bit element shifted by 64 or more gives 0,
// whereas uint8_t 200 shifted by 33 is shifted by 1 and gives 100.
template <class T>
T shiftRight(T a, T b) {
  if constexpr (sizeof(T) == 8) {
    return b < 64 ? static_cast<T>(a >> b) : 0;
  } else {
    return static_cast<T>(static_cast<uint32_t>(a) >> (static_cast<uint32_t>(b) & 31u));
  }
}

// Calls run(f) with the kind's element function and returns its answer;
// false for a kind outside the group.
template <class T, class Run>
bool arithmetic(uint32_t kind, Run&& run) {
  // Each case hands run a lambda of its own type, so run must be generic and its loop is compiled
  // separately for every operation. Passing function pointers instead would give all cases one
  // type and put an indirect call in the loop.
  switch (static_cast<BinaryKind>(kind)) {
    case BinaryKind::Add: return run([](T a, T b) { return add(a, b); });
    case BinaryKind::Sub: return run([](T a, T b) { return sub(a, b); });
    case BinaryKind::Mul: return run([](T a, T b) { return mul(a, b); });
    case BinaryKind::Div: return run([](T a, T b) { return div(a, b); });
    case BinaryKind::Pow: return run([](T a, T b) { return power(a, b); });
    case BinaryKind::Max: return run([](T a, T b) { return maximum(a, b); });
    case BinaryKind::Min: return run([](T a, T b) { return minimum(a, b); });
    case BinaryKind::Mean: return run([](T a, T b) { return mean(a, b); });
    default: return false;
  }
}

// Works like arithmetic, but the element functions return a byte of 0 or 1 whatever T is. With a
// NaN operand NotEqual gives 1 and the other five give 0.
template <class T, class Run>
bool compare(uint32_t kind, Run&& run) {
  switch (static_cast<BinaryKind>(kind)) {
    case BinaryKind::Equal: return run([](T a, T b) { return static_cast<uint8_t>(a == b); });
    case BinaryKind::NotEqual: return run([](T a, T b) { return static_cast<uint8_t>(a != b); });
    case BinaryKind::Greater: return run([](T a, T b) { return static_cast<uint8_t>(a > b); });
    case BinaryKind::GreaterEqual: return run([](T a, T b) { return static_cast<uint8_t>(a >= b); });
    case BinaryKind::Less: return run([](T a, T b) { return static_cast<uint8_t>(a < b); });
    case BinaryKind::LessEqual: return run([](T a, T b) { return static_cast<uint8_t>(a <= b); });
    default: return false;
  }
}

template <class T, class Run>
bool bitwise(uint32_t kind, Run&& run) {
  switch (static_cast<BinaryKind>(kind)) {
    // The cast is needed for uint8_t, whose operands are promoted to int by the operator.
    case BinaryKind::And: return run([](T a, T b) { return static_cast<T>(a & b); });
    case BinaryKind::Or: return run([](T a, T b) { return static_cast<T>(a | b); });
    case BinaryKind::Xor: return run([](T a, T b) { return static_cast<T>(a ^ b); });
    case BinaryKind::BitShiftLeft: return run([](T a, T b) { return shiftLeft(a, b); });
    case BinaryKind::BitShiftRight: return run([](T a, T b) { return shiftRight(a, b); });
    default: return false;
  }
}

template <class Out, class In, class Op>
bool scalarLhs(Op op, Out* dst, const In* lhs, const In* rhs, int64_t count) {
  // An empty run succeeds without touching lhs[0], which need not exist then.
  if (count <= 0) return true;
  // Copied before the loop, so the value holds even if dst overlaps lhs and the first write
  // replaces it.
  const In a = lhs[0];
  for (int64_t i = 0; i < count; ++i) dst[i] = op(a, rhs[i]);
  return true;
}

template <class Out, class In, class Op>
bool scalarRhs(Op op, Out* dst, const In* lhs, const In* rhs, int64_t count) {
  if (count <= 0) return true;
  const In b = rhs[0];
  for (int64_t i = 0; i < count; ++i) dst[i] = op(lhs[i], b);
  return true;
}

// Strides count elements, and an operand stride of 0 repeats its element along that axis, which is
// how broadcasting is expressed. Shape and strides must have four entries. The destination's last
// stride is not read: rows are written densely, so it has to be 1. An extent of 0 writes nothing
// and still returns true.
template <class Out, class In, class Op>
bool loop4D(Op op, Out* dst, const In* lhs, const In* rhs, const TensorShape& shape, const TensorStrides& ds,
            const TensorStrides& ls, const TensorStrides& rs) {
  const int32_t n0 = shape[0], n1 = shape[1], n2 = shape[2], n3 = shape[3];
  const int32_t l3 = ls[3], r3 = rs[3];
  // Settled once for all rows. An operand broadcast along the last axis has stride 0 there and
  // takes the strided loop.
  const bool contiguous = l3 == 1 && r3 == 1;
  for (int32_t i0 = 0; i0 < n0; ++i0) {
    for (int32_t i1 = 0; i1 < n1; ++i1) {
      for (int32_t i2 = 0; i2 < n2; ++i2) {
        // Indices are widened before multiplying, so a large offset does not overflow 32 bits.
        Out* d = dst + static_cast<int64_t>(i0) * ds[0] + static_cast<int64_t>(i1) * ds[1] +
                 static_cast<int64_t>(i2) * ds[2];
        const In* l = lhs + static_cast<int64_t>(i0) * ls[0] + static_cast<int64_t>(i1) * ls[1] +
                      static_cast<int64_t>(i2) * ls[2];
        const In* r = rhs + static_cast<int64_t>(i0) * rs[0] + static_cast<int64_t>(i1) * rs[1] +
                      static_cast<int64_t>(i2) * rs[2];
        if (contiguous) {
          for (int32_t k = 0; k < n3; ++k) d[k] = op(l[k], r[k]);
        } else {
          for (int32_t k = 0; k < n3; ++k) d[k] = op(l[static_cast<int64_t>(k) * l3], r[static_cast<int64_t>(k) * r3]);
        }
      }
    }
  }
  return true;
}

template <class Out, class In, class Op>
bool loopND(Op op, int32_t dim, Out* dst, const In* lhs, const In* rhs, const TensorShape& dstShape,
            const TensorStrides& dstStrides, const TensorShape& lhsShape, const TensorStrides& lhsStrides,
            const TensorShape& rhsShape, const TensorStrides& rhsStrides) {
  const TensorShape* const shapes[2] = {&lhsShape, &rhsShape};
  const TensorStrides* const strides[2] = {&lhsStrides, &rhsStrides};
  BroadcastIterator<2> it(dim, dstShape, dstStrides, shapes, strides);
  int32_t d = 0;
  int32_t s[2] = {0, 0};
  // On refusal nothing has been written, and the caller gets the same false as for an unknown
  // kind.
  if (!it.Begin(d, s)) return false;
  // Begin has already set the offsets of the first element, so the body runs before Next is asked
  // for another.
  do {
    dst[d] = op(lhs[s[0]], rhs[s[1]]);
  } while (it.Next(d, s));
  return true;
}

}  // namespace binary_loops

// Defines the four loop templates of one family. Family is pasted into the public names, group
// names the switch in binary_loops, and OutT may be T itself, which then means the template
// parameter. Capturing by reference is sound because the group calls the lambda before returning.
#define DRAV_BINARY_FAMILY(Family, group, OutT)                                                                       \
  template <class T>                                                                                                  \
  bool Family##LoopScalarLhs(uint32_t kind, OutT* dst, const T* lhs, const T* rhs, int64_t count) {                   \
    return binary_loops::group<T>(kind, [&](auto op) { return binary_loops::scalarLhs(op, dst, lhs, rhs, count); });  \
  }                                                                                                                   \
  template <class T>                                                                                                  \
  bool Family##LoopScalarRhs(uint32_t kind, OutT* dst, const T* lhs, const T* rhs, int64_t count) {                   \
    return binary_loops::group<T>(kind, [&](auto op) { return binary_loops::scalarRhs(op, dst, lhs, rhs, count); });  \
  }                                                                                                                   \
  template <class T>                                                                                                  \
  bool Family##Loop4D(uint32_t kind, OutT* dst, const T* lhs, const T* rhs, const TensorShape& dstShape,              \
                      const TensorStrides& dstStrides, const TensorStrides& lhsStrides,                               \
                      const TensorStrides& rhsStrides) {                                                              \
    return binary_loops::group<T>(kind, [&](auto op) {                                                                \
      return binary_loops::loop4D(op, dst, lhs, rhs, dstShape, dstStrides, lhsStrides, rhsStrides);                   \
    });                                                                                                               \
  }                                                                                                                   \
  template <class T>                                                                                                  \
  bool Family##LoopND(uint32_t kind, int32_t dim, OutT* dst, const T* lhs, const T* rhs, const TensorShape& dstShape, \
                      const TensorStrides& dstStrides, const TensorShape& lhsShape, const TensorStrides& lhsStrides,  \
                      const TensorShape& rhsShape, const TensorStrides& rhsStrides) {                                 \
    return binary_loops::group<T>(kind, [&](auto op) {                                                                \
      return binary_loops::loopND(op, dim, dst, lhs, rhs, dstShape, dstStrides, lhsShape, lhsStrides, rhsShape,       \
                                  rhsStrides);                                                                        \
    });                                                                                                               \
  }

DRAV_BINARY_FAMILY(Arithmetic, arithmetic, T)
DRAV_BINARY_FAMILY(Compare, compare, uint8_t)
DRAV_BINARY_FAMILY(Bitwise, bitwise, T)
#undef DRAV_BINARY_FAMILY

template <class T>
bool ArithmeticElement(uint32_t kind, T lhs, T rhs, T& out) {
  // Runs the same element functions as the loops, so a single pair gives the same result as a
  // tensor element. For an unknown kind the lambda is not called and out keeps its value.
  return binary_loops::arithmetic<T>(kind, [&](auto op) {
    out = op(lhs, rhs);
    return true;
  });
}

template <class T>
bool CompareElement(uint32_t kind, T lhs, T rhs, uint8_t& out) {
  return binary_loops::compare<T>(kind, [&](auto op) {
    out = op(lhs, rhs);
    return true;
  });
}

template <class T>
bool BitwiseElement(uint32_t kind, T lhs, T rhs, T& out) {
  return binary_loops::bitwise<T>(kind, [&](auto op) {
    out = op(lhs, rhs);
    return true;
  });
}

// The template bodies live in this source file, so other sources can link only to the types
// instantiated below. A new element type needs its line here, with OutT matching the family's
// definition.
#define DRAV_INSTANTIATE_BINARY(Family, T, OutT)                                                                      \
  template bool Family##LoopScalarLhs<T>(uint32_t, OutT*, const T*, const T*, int64_t);                               \
  template bool Family##LoopScalarRhs<T>(uint32_t, OutT*, const T*, const T*, int64_t);                               \
  template bool Family##Loop4D<T>(uint32_t, OutT*, const T*, const T*, const TensorShape&, const TensorStrides&,      \
                                  const TensorStrides&, const TensorStrides&);                                        \
  template bool Family##LoopND<T>(uint32_t, int32_t, OutT*, const T*, const T*, const TensorShape&,                   \
                                  const TensorStrides&, const TensorShape&, const TensorStrides&, const TensorShape&, \
                                  const TensorStrides&);                                                              \
  template bool Family##Element<T>(uint32_t, T, T, OutT&);

// Bitwise is instantiated for unsigned types only, so right shifts fill with zeros and no shift
// count is negative.
DRAV_INSTANTIATE_BINARY(Arithmetic, int32_t, int32_t)
DRAV_INSTANTIATE_BINARY(Arithmetic, int64_t, int64_t)
DRAV_INSTANTIATE_BINARY(Arithmetic, float, float)
DRAV_INSTANTIATE_BINARY(Compare, int32_t, uint8_t)
DRAV_INSTANTIATE_BINARY(Compare, int64_t, uint8_t)
DRAV_INSTANTIATE_BINARY(Compare, float, uint8_t)
DRAV_INSTANTIATE_BINARY(Bitwise, uint8_t, uint8_t)
DRAV_INSTANTIATE_BINARY(Bitwise, uint32_t, uint32_t)
DRAV_INSTANTIATE_BINARY(Bitwise, uint64_t, uint64_t)
#undef DRAV_INSTANTIATE_BINARY

}  // namespace drav::cpu
