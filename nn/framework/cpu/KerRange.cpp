#include "nn/framework/cpu/KerRange.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "nn/framework/ops/RangeCount.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

namespace {

template <class T>
T load(const CpuBufferTensor& t) {
  T value;
  std::memcpy(&value, t.Data(), sizeof(T));
  return value;
}

template <class T>
void writeIntegers(CpuBufferTensor& out, T start, T delta, int32_t n) {
  T* y = reinterpret_cast<T*>(out.Data());
  // start + i * delta lies between start and limit for i < n; the product
  // alone may not fit T, so it is formed wider (64 bits hold it for 32-bit
  // values, whose products stay below 2^62).
  using Wide = std::conditional_t<sizeof(T) <= 4, int64_t, __int128>;
  for (int32_t i = 0; i < n; ++i) y[i] = static_cast<T>(static_cast<Wide>(start) + static_cast<Wide>(i) * delta);
}

}  // namespace

bool ImplRefRange::Run(CpuBufferTensor& out, const CpuBufferTensor& start, const CpuBufferTensor& limit,
                       const CpuBufferTensor& delta) const {
  if (!out.IsAllocated() || !start.IsAllocated() || !limit.IsAllocated() || !delta.IsAllocated()) return false;
  if (start.mShape.Count(0) != 1 || limit.mShape.Count(0) != 1 || delta.mShape.Count(0) != 1) return false;
  // The inputs are read as out's kind, so they must be of it: a narrower
  // input would be read past its end.
  if (start.mDataKind != out.mDataKind || limit.mDataKind != out.mDataKind || delta.mDataKind != out.mDataKind) {
    return false;
  }
  if (out.Data() == nullptr || start.Data() == nullptr || limit.Data() == nullptr || delta.Data() == nullptr) {
    return false;
  }
  int32_t n = 0;
  if (ComputeRangeCount(out.mDataKind, start.Data(), limit.Data(), delta.Data(), n) != RangeCountStatus::Ok) {
    return false;
  }
  if (out.mShape.Count(0) != n) return false;
  switch (out.mDataKind) {
    case StorageDataKind::S32: writeIntegers(out, load<int32_t>(start), load<int32_t>(delta), n); return true;
    case StorageDataKind::S64: writeIntegers(out, load<int64_t>(start), load<int64_t>(delta), n); return true;
    case StorageDataKind::Fp32: {
      const float s = load<float>(start);
      const float d = load<float>(delta);
      auto* y = reinterpret_cast<float*>(out.Data());
      for (int32_t i = 0; i < n; ++i) y[i] = static_cast<float>(i) * d + s;
      return true;
    }
    default: return false;
  }
}

}  // namespace drav::uref

namespace drav::cpu {

bool KerRangeT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 3 && mpOperator->outputs.size() == 1);
  return true;
}

bool KerRangeT::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& start = workspace.GetRWTensor(mpOperator->inputs[0]);
  const CpuBufferTensor& limit = workspace.GetRWTensor(mpOperator->inputs[1]);
  const CpuBufferTensor& delta = workspace.GetRWTensor(mpOperator->inputs[2]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  DRAV_CHECK(start.IsFullyPacked() && limit.IsFullyPacked() && delta.IsFullyPacked() && out.IsFullyPacked());
  return mImpl.Run(out, start, limit, delta);
}

}  // namespace drav::cpu
