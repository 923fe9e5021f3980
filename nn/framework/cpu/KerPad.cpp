/*
 * Pads a tensor along every axis after checking that pads, shapes and data kinds agree.
 * KerPadT::Compile keeps the mode and the flags that say which operands arrive as inputs. Execute
 * then gathers the pads and the constant, from the stored parameters or from those inputs, and
 * passes them to PadTensor. PadTensor builds the geometry and picks the element type, and padAs
 * picks the loop by rank.
 */
#include "nn/framework/cpu/KerPad.h"

#include <cstring>
#include <vector>

#include "nn/framework/cpu/PadLoops.h"
#include "nn/framework/ops/OpPad.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/HalfFloat.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

namespace {

// T only has to match the element's width and the constant's form: fp16 data travels as uint16_t
// bit patterns, with the constant already converted to the same form.
template <class T>
bool padAs(uint32_t mode, const PadGeometry& g, const CpuBufferTensor& in, CpuBufferTensor& out, T constant) {
  const T* src = reinterpret_cast<const T*>(in.Data());
  T* dst = reinterpret_cast<T*>(out.Data());
  if (g.rank >= 3 && g.rank <= 5) return PadNested<T>(mode, g, src, dst, constant);
  return PadGeneric<T>(mode, g, src, dst, constant);
}

}  // namespace

bool PadTensor(uint32_t mode, CpuBufferTensor& out, const CpuBufferTensor& in, const int64_t* padsB,
               const int64_t* padsE, int32_t padCount, float floatValue, int64_t intValue) {
  if (!in.IsFullyPacked() || !out.IsFullyPacked() || in.mDataKind != out.mDataKind) return false;
  const int32_t rank = in.mShape.Dim();
  // padCount must equal the rank before the pads are looked at, because the loop below reads one
  // entry of padsB and padsE per axis.
  if (rank < 1 || rank > MaxTensorDim || out.mShape.Dim() != rank || padCount != rank) return false;
  if (!ArePadsReadable(mode, padsB, padsE, padCount, in.mShape)) return false;
  PadGeometry g;
  g.rank = rank;
  for (int32_t i = 0; i < rank; ++i) {
    g.in[i] = in.mShape[i];
    g.out[i] = out.mShape[i];
    g.before[i] = padsB[i];
    // The output shape is given, not computed, so it has to fit exactly: a dim of 5 with pads 1
    // and 2 needs an output dim of 8.
    if (g.in[i] + padsB[i] + padsE[i] != g.out[i]) return false;
  }
  // An empty output succeeds before the data pointers are looked at, so its buffers may be null.
  // An empty input may have a null pointer too, even when the output has elements to fill.
  if (out.mShape.Count(0) == 0) return true;
  if (out.Data() == nullptr || (in.mShape.Count(0) > 0 && in.Data() == nullptr)) return false;
  // Integer kinds take the constant from intValue, narrowed to the element type, and float kinds
  // take it from floatValue. The other argument is ignored.
  switch (in.mDataKind) {
    case StorageDataKind::S8: return padAs<int8_t>(mode, g, in, out, static_cast<int8_t>(intValue));
    case StorageDataKind::S16: return padAs<int16_t>(mode, g, in, out, static_cast<int16_t>(intValue));
    case StorageDataKind::S32: return padAs<int32_t>(mode, g, in, out, static_cast<int32_t>(intValue));
    case StorageDataKind::S64: return padAs<int64_t>(mode, g, in, out, intValue);
    case StorageDataKind::Fp16: return padAs<uint16_t>(mode, g, in, out, Float32ToFloat16(floatValue));
    case StorageDataKind::Fp32: return padAs<float>(mode, g, in, out, floatValue);
    default: return false;
  }
}

bool KerPadT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  const DnnOperator& op = *mpOperator;
  const std::vector<int32_t>& inputs = op.inputs;
  DRAV_KERNEL_EXPECT_OPERANDS((inputs.size() >= 1 && inputs.size() <= 3) && op.outputs.size() == 1);
  const PadParams& p = op.params.pad;
  mMode = p.boundaryMode;
  mPadsFromInput = p.padFlag1 != 0;
  mConstantFromInput = p.padFlag2 != 0;
  mConstantKind = p.constValueKind;
  // With both flags set this asks for three inputs: data, pads, constant. Execute indexes the
  // inputs by these flags without checking the count again.
  return inputs.size() == 1 + (mPadsFromInput ? 1u : 0u) + (mConstantFromInput ? 1u : 0u);
}

bool KerPadT::Execute(DnnWorkspace& workspace) {
  const DnnOperator& op = *mpOperator;
  const CpuBufferTensor& in = workspace.GetRWTensor(op.inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(op.outputs[0]);
  DRAV_CHECK(in.IsFullyPacked() && out.IsFullyPacked());
  const PadParams& p = op.params.pad;
  // Counts are capped at the array's capacity so that the copy stays inside the stored values.
  std::vector<int64_t> before(p.padsB.values, p.padsB.values + std::min(p.padsB.count, PadArray::Capacity));
  std::vector<int64_t> after(p.padsE.values, p.padsE.values + std::min(p.padsE.count, PadArray::Capacity));
  if (mPadsFromInput) {
    const CpuBufferTensor& pads = workspace.GetRWTensor(op.inputs[1]);
    const int32_t count = pads.mShape.Count(0);
    if (count <= 0 || count % 2 != 0 || count > 2 * MaxTensorDim || pads.mDataKind != StorageDataKind::S64 ||
        !pads.IsFullyPacked() || pads.Data() == nullptr) {
      return false;
    }
    // The input holds all leading pads, then all trailing ones: values 1, 0, 2, 3 give before =
    // {1, 0} and after = {2, 3}. The even count checked above makes the halves equal.
    std::vector<int64_t> values(static_cast<size_t>(count));
    std::memcpy(values.data(), pads.Data(), values.size() * sizeof(int64_t));
    before.assign(values.begin(), values.begin() + count / 2);
    after.assign(values.begin() + count / 2, values.end());
  }
  // PadTensor receives a single count for both arrays, so their lengths have to match here.
  if (before.size() != after.size()) return false;
  float floatValue = p.constValue;
  int64_t intValue = p.constIntValue;
  if (mConstantFromInput) {
    // The constant is input 2 when the pads are input 1, and moves up to input 1 when the pads are
    // stored.
    const CpuBufferTensor& value = workspace.GetRWTensor(op.inputs[mPadsFromInput ? 2 : 1]);
    if (value.mShape.Count(0) != 1 || value.mDataKind != in.mDataKind || value.Data() == nullptr) return false;
    const uint8_t* v = value.Data();
    switch (value.mDataKind) {
      case StorageDataKind::U8: intValue = *v; break;
      case StorageDataKind::S8: intValue = static_cast<int8_t>(*v); break;
      case StorageDataKind::U32: {
        uint32_t x = 0;
        std::memcpy(&x, v, sizeof(x));
        intValue = x;
        break;
      }
      case StorageDataKind::S32: {
        int32_t x = 0;
        std::memcpy(&x, v, sizeof(x));
        intValue = x;
        break;
      }
      case StorageDataKind::S64: std::memcpy(&intValue, v, sizeof(intValue)); break;
      // The half value is widened here and narrowed again in PadTensor, so both fp kinds share
      // floatValue.
      case StorageDataKind::Fp16: {
        uint16_t x = 0;
        std::memcpy(&x, v, sizeof(x));
        floatValue = Float16ToFloat32(x);
        break;
      }
      case StorageDataKind::Fp32: std::memcpy(&floatValue, v, sizeof(floatValue)); break;
      default: return false;
    }
  }
  return PadTensor(mMode, out, in, before.data(), after.data(), static_cast<int32_t>(before.size()), floatValue,
                   intValue);
}

}  // namespace drav::cpu
