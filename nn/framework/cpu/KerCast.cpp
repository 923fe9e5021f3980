/*
 * Converts every element of a tensor to another data kind. Compile stores the target kind, and
 * Execute passes the tensors to Run. Run checks them and fixes the source type, toTarget fixes the
 * destination type, and convertAll then loops with convert chosen at compile time for that pair.
 * Conversions that involve fp16 or go between floats and integers pass through fp32.
 */
#include "nn/framework/cpu/KerCast.h"

#include <cstring>
#include <type_traits>

#include "nn/framework/cpu/IntegerConversion.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/HalfFloat.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

namespace cast_detail {

// fp16 travels as its bits.
struct Half {
  // A struct of its own keeps fp16 apart from a plain 16-bit integer, so the type tests below can
  // send it through the half-float conversions.
  uint16_t bits;
};

// A float as the integer target: through s32 for the narrow kinds, s64 for
// s64, then the low-order bytes.
template <class Dst>
Dst fromFloat(float x) {
  if constexpr (std::is_same_v<Dst, int64_t>) {
    return cpu::TruncateOrMinimum<int64_t>(static_cast<double>(x));
  } else {
    // For u8, 300.7 becomes 300 and then 44, and -1.5 becomes -1 and then 255. 3e9 does not fit
    // s32, so it becomes -2^31, whose low byte is 0.
    return static_cast<Dst>(cpu::TruncateOrMinimum<int32_t>(static_cast<double>(x)));
  }
}

template <class Src>
float toFloat(Src v) {
  if constexpr (std::is_same_v<Src, Half>) {
    return Float16ToFloat32(v.bits);
  } else if constexpr (std::is_same_v<Src, int64_t>) {
    // Through double, as the conversion always went.
    return static_cast<float>(static_cast<double>(v));
  } else {
    return static_cast<float>(v);
  }
}

template <class Src, class Dst>
Dst convert(Src v) {
  // Equal kinds must be tested first. Otherwise fp16 to fp16 would make a needless trip through
  // fp32 instead of keeping its bits.
  if constexpr (std::is_same_v<Src, Dst>) {
    return v;
  } else if constexpr (std::is_same_v<Dst, Half>) {
    return Half{Float32ToFloat16(toFloat(v))};
  } else if constexpr (std::is_same_v<Dst, float>) {
    return toFloat(v);
  } else if constexpr (std::is_same_v<Src, float> || std::is_same_v<Src, Half>) {
    // An fp16 source is widened to fp32 first, so both float kinds share the same truncation and
    // range rule.
    return fromFloat<Dst>(toFloat(v));
  } else {
    // Integer to integer: sign- or zero-extension, or the low-order bytes.
    return static_cast<Dst>(v);
  }
}

template <class Src, class Dst>
void convertAll(uint8_t* out, const uint8_t* in, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    Src v;
    // Copying through memcpy puts no alignment or aliasing demands on the byte buffers. The two
    // offsets advance by their own element sizes.
    std::memcpy(&v, in + i * static_cast<int64_t>(sizeof(Src)), sizeof(Src));
    const Dst d = convert<Src, Dst>(v);
    std::memcpy(out + i * static_cast<int64_t>(sizeof(Dst)), &d, sizeof(Dst));
  }
}

// One instance exists per source type, and each lists the six targets, which gives 36 conversions
// in all. A target outside the list is refused before a byte is written.
template <class Src>
bool toTarget(StorageDataKind to, uint8_t* out, const uint8_t* in, int64_t n) {
  switch (to) {
    case StorageDataKind::U8: convertAll<Src, uint8_t>(out, in, n); return true;
    case StorageDataKind::S8: convertAll<Src, int8_t>(out, in, n); return true;
    case StorageDataKind::S32: convertAll<Src, int32_t>(out, in, n); return true;
    case StorageDataKind::S64: convertAll<Src, int64_t>(out, in, n); return true;
    case StorageDataKind::Fp16: convertAll<Src, Half>(out, in, n); return true;
    case StorageDataKind::Fp32: convertAll<Src, float>(out, in, n); return true;
    default: return false;
  }
}

}  // namespace cast_detail

bool ImplRefCast::Run(CpuBufferTensor& out, const CpuBufferTensor& in) const {
  using namespace cast_detail;
  if (!in.IsAllocated() || !out.IsAllocated()) return false;
  // The rank is bounded before CalcElementCount is given the dims to read.
  if (in.mShape.Dim() > MaxTensorDim || !(in.mShape == out.mShape)) return false;
  // convertAll steps through the output by the target's element size, so a buffer of a narrower
  // kind would be overrun.
  if (static_cast<int32_t>(out.mDataKind) != toDataKind) return false;
  if (!in.IsFullyPacked() || !out.IsFullyPacked()) return false;
  int32_t count = 0;
  if (!CalcElementCount(count, in.mShape.Dim(), in.mShape.mDims) || count < 1) return false;
  const auto to = static_cast<StorageDataKind>(toDataKind);
  uint8_t* o = out.Data();
  const uint8_t* i = in.Data();
  switch (in.mDataKind) {
    case StorageDataKind::U8: return toTarget<uint8_t>(to, o, i, count);
    case StorageDataKind::S8: return toTarget<int8_t>(to, o, i, count);
    case StorageDataKind::S32: return toTarget<int32_t>(to, o, i, count);
    case StorageDataKind::S64: return toTarget<int64_t>(to, o, i, count);
    case StorageDataKind::Fp16: return toTarget<Half>(to, o, i, count);
    case StorageDataKind::Fp32: return toTarget<float>(to, o, i, count);
    default: return false;
  }
}

}  // namespace drav::uref

namespace drav::CpuRefB {

bool KerCast::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const uint32_t to = mpOperator->params.cast.toDataKind;
  // This is only a first filter. The range has twelve numbers and toTarget six kinds, so a target
  // can pass here and still make Run return false.
  if (to < 1 || to > 12) return false;
  mImpl.toDataKind = static_cast<int32_t>(to);
  return true;
}

bool KerCast::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  return mImpl.Run(out, in);
}

}  // namespace drav::CpuRefB
