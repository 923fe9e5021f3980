/*
 * Applies one elementwise function chosen by kind. Compile stores the kind in mImpl, and Execute
 * passes the tensors to Run, which checks them and then branches on their data kind. Bytes get the
 * logical not, integers go through integerRun, and floats through a function pointer that
 * floatRoutine picks. A function without a routine for the data kind makes Run return false before
 * it writes.
 */
#include "nn/framework/cpu/KerUnary.h"

#include <bit>
#include <cmath>
#include <type_traits>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/OperatorParams.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

namespace unary_detail {

// exp, log and the trigonometric family in double, rounded to float.
template <double (*F)(double)>
float viaDouble(float x) {
  // F is a template argument, so each instantiation is a plain float function that fits FloatFn.
  return static_cast<float>(F(static_cast<double>(x)));
}

// The std names are overloaded; these wrappers fix the double version and give viaDouble a
// function of exactly its parameter type.
double sqrtD(double x) { return std::sqrt(x); }
double expD(double x) { return std::exp(x); }
double logD(double x) { return std::log(x); }
double acosD(double x) { return std::acos(x); }
double cosD(double x) { return std::cos(x); }
double coshD(double x) { return std::cosh(x); }
double asinD(double x) { return std::asin(x); }
double sinD(double x) { return std::sin(x); }
double sinhD(double x) { return std::sinh(x); }
double atanD(double x) { return std::atan(x); }
double tanD(double x) { return std::tan(x); }
double tanhD(double x) { return std::tanh(x); }

using FloatFn = float (*)(float);

// Returns null for a kind without a float routine, Not among them, and Run turns that into false.
// The lambdas capture nothing, which is what lets them convert to a plain function pointer.
FloatFn floatRoutine(UnaryKind kind) {
  switch (kind) {
    // Abs and Neg touch only the sign bit, so NaN payloads and -0 behave.
    case UnaryKind::Abs: return [](float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu); };
    case UnaryKind::Neg: return [](float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) ^ 0x80000000u); };
    case UnaryKind::Ceil: return [](float x) { return std::ceil(x); };
    case UnaryKind::Floor: return [](float x) { return std::floor(x); };
    // Under IEEE arithmetic a zero gives an infinity of the same sign, not an error.
    case UnaryKind::Reciprocal: return [](float x) { return 1.0f / x; };
    case UnaryKind::Sqrt: return viaDouble<sqrtD>;
    case UnaryKind::Exp: return viaDouble<expD>;
    case UnaryKind::Log: return viaDouble<logD>;
    // Erf, Acosh, Asinh and Atanh use the float overloads directly. Moving them to viaDouble, or
    // the others away from it, can change the last bits of results.
    case UnaryKind::Erf: return [](float x) { return std::erf(x); };
    case UnaryKind::Acos: return viaDouble<acosD>;
    case UnaryKind::Acosh: return [](float x) { return std::acosh(x); };
    case UnaryKind::Cos: return viaDouble<cosD>;
    case UnaryKind::Cosh: return viaDouble<coshD>;
    case UnaryKind::Asin: return viaDouble<asinD>;
    case UnaryKind::Asinh: return [](float x) { return std::asinh(x); };
    case UnaryKind::Sin: return viaDouble<sinD>;
    case UnaryKind::Sinh: return viaDouble<sinhD>;
    case UnaryKind::Atan: return viaDouble<atanD>;
    case UnaryKind::Atanh: return [](float x) { return std::atanh(x); };
    case UnaryKind::Tan: return viaDouble<tanD>;
    case UnaryKind::Tanh: return viaDouble<tanhD>;
    default: return nullptr;
  }
}

// Abs and Neg in two's complement: the minimum stays itself.
template <class T>
bool integerRun(UnaryKind kind, T* out, const T* in, int64_t n) {
  using U = std::make_unsigned_t<T>;
  if (kind == UnaryKind::Abs) {
    // Negating the minimum as a signed value would overflow, which is undefined, so the
    // subtraction is done unsigned, where it wraps. For s32, -5 becomes 4294967291, and 0 minus
    // that is 5 modulo 2^32.
    for (int64_t i = 0; i < n; ++i) out[i] = in[i] < 0 ? static_cast<T>(U{0} - static_cast<U>(in[i])) : in[i];
    return true;
  }
  if (kind == UnaryKind::Neg) {
    for (int64_t i = 0; i < n; ++i) out[i] = static_cast<T>(U{0} - static_cast<U>(in[i]));
    return true;
  }
  // Integers have no other functions here; nothing has been written at this point.
  return false;
}

}  // namespace unary_detail

// Element counts are compared rather than shapes, so [2, 3] may be written to [6]. Each element is
// read before the same index is written, so out may be the input itself.
bool ImplRefUnary::Run(CpuBufferTensor& out, const CpuBufferTensor& in) const {
  using namespace unary_detail;
  if (!out.IsAllocated() || !in.IsAllocated() || out.mDataKind != in.mDataKind) return false;
  const auto kind = static_cast<UnaryKind>(unaryKind);
  // The integer and float branches would refuse Not by themselves; this test just settles it
  // before the layout is examined.
  if (kind == UnaryKind::Not && in.mDataKind != StorageDataKind::U8) return false;
  if (!out.IsFullyPacked() || !in.IsFullyPacked()) return false;
  const int64_t n = in.mShape.Count();
  if (out.mShape.Count() != n) return false;
  switch (in.mDataKind) {
    case StorageDataKind::U8: {
      if (kind != UnaryKind::Not) return false;
      const uint8_t* x = in.Data();
      uint8_t* y = out.Data();
      // Any non-zero byte counts as true: 0, 1, 7 become 1, 0, 0.
      for (int64_t i = 0; i < n; ++i) y[i] = x[i] == 0 ? 1 : 0;
      return true;
    }
    case StorageDataKind::S32:
      return integerRun(kind, reinterpret_cast<int32_t*>(out.Data()), reinterpret_cast<const int32_t*>(in.Data()), n);
    case StorageDataKind::S64:
      return integerRun(kind, reinterpret_cast<int64_t*>(out.Data()), reinterpret_cast<const int64_t*>(in.Data()), n);
    case StorageDataKind::Fp32: {
      // Looked up once per run, so the switch over kinds is not repeated for each element and a
      // missing routine is caught before the loop.
      const FloatFn f = floatRoutine(kind);
      if (f == nullptr) return false;
      const auto* x = reinterpret_cast<const float*>(in.Data());
      auto* y = reinterpret_cast<float*>(out.Data());
      // Arguments outside a function's domain, such as the square root of -1, yield NaN and do not
      // make the run fail.
      for (int64_t i = 0; i < n; ++i) y[i] = f(x[i]);
      return true;
    }
    default: return false;
  }
}

}  // namespace drav::uref

namespace drav::CpuRefB {

bool KerUnary::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  mImpl.unaryKind = static_cast<int32_t>(mpOperator->params.unary.unaryKind);
  return true;
}

bool KerUnary::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  // Run makes the same packing test and returns false, which covers callers that reach it without
  // this kernel.
  DRAV_CHECK(in.IsFullyPacked() && out.IsFullyPacked());
  return mImpl.Run(out, in);
}

}  // namespace drav::CpuRefB
