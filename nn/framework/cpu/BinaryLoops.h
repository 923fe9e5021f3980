// The element loops of the Binary kernel: one family per kind group and
// broadcast pattern, one member per element type.
//
//   arithmetic (Add .. Mean)           s32, s64, fp32    out: the same type
//   comparison (Equal .. LessEqual)    s32, s64, fp32    out: u8 0/1
//   bitwise (And .. BitShiftRight)     u8, u32, u64      out: the same type
//
// Patterns: ScalarLhs (lhs holds one element), ScalarRhs, 4D (the output
// raised to rank 4, the caller zeroes an input's stride where its dim is 1)
// and ND (ranks 5 to 8, walked by a broadcast iterator over dense strides).
// Each returns false, writing nothing, for a kind outside its group; ND also
// for an output without elements. Every element result is defined: integer
// arithmetic wraps, x / 0 gives 0, the minimum / -1 gives the minimum, an
// integer Pow whose result the type cannot hold gives the minimum, shift
// counts of u8 and u32 are taken modulo 32 and u64 shifts by 64 or more
// give 0.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/TensorShape.h"

namespace drav::cpu {

template <class T>
bool ArithmeticLoopScalarLhs(uint32_t kind, T* dst, const T* lhs, const T* rhs, int64_t count);
template <class T>
bool ArithmeticLoopScalarRhs(uint32_t kind, T* dst, const T* lhs, const T* rhs, int64_t count);
template <class T>
bool ArithmeticLoop4D(uint32_t kind, T* dst, const T* lhs, const T* rhs, const TensorShape& dstShape,
                      const TensorStrides& dstStrides, const TensorStrides& lhsStrides,
                      const TensorStrides& rhsStrides);
template <class T>
bool ArithmeticLoopND(uint32_t kind, int32_t dim, T* dst, const T* lhs, const T* rhs, const TensorShape& dstShape,
                      const TensorStrides& dstStrides, const TensorShape& lhsShape, const TensorStrides& lhsStrides,
                      const TensorShape& rhsShape, const TensorStrides& rhsStrides);

template <class T>
bool CompareLoopScalarLhs(uint32_t kind, uint8_t* dst, const T* lhs, const T* rhs, int64_t count);
template <class T>
bool CompareLoopScalarRhs(uint32_t kind, uint8_t* dst, const T* lhs, const T* rhs, int64_t count);
template <class T>
bool CompareLoop4D(uint32_t kind, uint8_t* dst, const T* lhs, const T* rhs, const TensorShape& dstShape,
                   const TensorStrides& dstStrides, const TensorStrides& lhsStrides, const TensorStrides& rhsStrides);
template <class T>
bool CompareLoopND(uint32_t kind, int32_t dim, uint8_t* dst, const T* lhs, const T* rhs, const TensorShape& dstShape,
                   const TensorStrides& dstStrides, const TensorShape& lhsShape, const TensorStrides& lhsStrides,
                   const TensorShape& rhsShape, const TensorStrides& rhsStrides);

template <class T>
bool BitwiseLoopScalarLhs(uint32_t kind, T* dst, const T* lhs, const T* rhs, int64_t count);
template <class T>
bool BitwiseLoopScalarRhs(uint32_t kind, T* dst, const T* lhs, const T* rhs, int64_t count);
template <class T>
bool BitwiseLoop4D(uint32_t kind, T* dst, const T* lhs, const T* rhs, const TensorShape& dstShape,
                   const TensorStrides& dstStrides, const TensorStrides& lhsStrides, const TensorStrides& rhsStrides);
template <class T>
bool BitwiseLoopND(uint32_t kind, int32_t dim, T* dst, const T* lhs, const T* rhs, const TensorShape& dstShape,
                   const TensorStrides& dstStrides, const TensorShape& lhsShape, const TensorStrides& lhsStrides,
                   const TensorShape& rhsShape, const TensorStrides& rhsStrides);

// One element of each group (the loops' own formulas), for callers and
// tests that need a single value.
template <class T>
bool ArithmeticElement(uint32_t kind, T lhs, T rhs, T& out);
template <class T>
bool CompareElement(uint32_t kind, T lhs, T rhs, uint8_t& out);
template <class T>
bool BitwiseElement(uint32_t kind, T lhs, T rhs, T& out);

}  // namespace drav::cpu
