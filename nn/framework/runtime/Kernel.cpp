/*
 * Builds the keys kernels are registered under and gives every kernel its shared services: tying
 * to an operator, weight access, memory aliasing and error lines. Bind comes first, because it
 * stores the operator, the read-only operand list and the requirement list that the weight and
 * alias methods use later; before it, those methods return false. For each output, Bind turns the
 * logical shape into a physical one, then into a byte count in the requirement list shared with
 * the planner. Weights take the path operator position, operand index, view, and then either
 * shared storage or a converted fp16 or fp32 copy.
 */
#include "nn/framework/runtime/Kernel.h"

#include <limits>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/TensorCopy.h"

namespace drav {

namespace {

constexpr uint32_t kRequirementAlignment = 64;
// What an output whose shape is not known yet requires.
constexpr uint32_t kUnknownShapeBytes = 256;

char hexDigit(uint32_t value) { return "0123456789abcdef"[value & 0xF]; }

// Lower-case hex without leading zeros. The test for shift 0 keeps one digit for a key of 0, which
// gives "0" and not an empty text.
std::string keyHex(DnnKernelKey key) {
  std::string text;
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const uint32_t digit = (key >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      text += hexDigit(digit);
      started = true;
    }
  }
  return text;
}

// The bytes a physical shape of `elementSize` elements takes: 256 while a
// dim is unknown (below 1); false past 2^31 - 1 elements or 2^32 - 1 bytes.
bool physicalBytes(uint32_t& bytes, const TensorShape& physical, uint32_t elementSize) {
  // The scan for unknown dims runs to its end before anything is multiplied, so a shape such as
  // {70000, 70000, 0} gives 256 bytes and not the overflow failure its first two dims would cause.
  int64_t count = 1;
  for (int32_t i = 0; i < physical.Dim(); ++i) {
    if (physical[i] < 1) {
      bytes = kUnknownShapeBytes;
      return true;
    }
  }
  for (int32_t i = 0; i < physical.Dim(); ++i) {
    // The count is at most 2^31 - 1 before each step and a dim fits 31 bits, so the product stays
    // below 2^62 and cannot overflow 64 bits before the test.
    count *= physical[i];
    if (count > std::numeric_limits<int32_t>::max()) return false;
  }
  // A count that passed can still be too large in bytes: 2^31 - 1 elements of 4 bytes are
  // 8589934588 bytes, past 32 bits, and fail.
  const uint64_t total = static_cast<uint64_t>(count) * elementSize;
  if (total > std::numeric_limits<uint32_t>::max()) return false;
  bytes = static_cast<uint32_t>(total);
  return true;
}

// Allocates the destination in the target kind, then picks one of six copies by source kind and by
// whether the source strides are dense. The source's fields are read after the allocation, so the
// two tensors must be separate objects. A false from the copy itself leaves the destination
// allocated; the caller has to release it.
bool convertTensor(CpuBufferTensor& destination, const CpuBufferTensor& source, IDevice* device,
                   const TensorLayoutParams& allocationHint, StorageDataKind target) {
  if (!source.IsAllocated() || allocationHint[0] != 0) return false;
  const int32_t rank = source.mShape.Dim();
  if (rank < 0 || rank > MaxTensorDim) return false;
  if (source.mDataKind != StorageDataKind::Fp16 && source.mDataKind != StorageDataKind::Fp32) return false;
  if (!destination.Allocate(device, source.mShape, target, {0, 0, 0}, kRequirementAlignment)) return false;
  if (destination.Data() == nullptr) return false;
  const bool dense = IsDenseStrides(source.mStrides, source.mShape);
  const int32_t* dims = source.mShape.mDims;
  const int32_t* strides = source.mStrides.mStrides;
  void* dst = destination.Data();
  const void* src = source.Data();
  // Equal kinds need no arithmetic, so elements are moved by their byte size. The strided copy
  // still packs them, as it is given strides for the source side alone.
  if (source.mDataKind == target) {
    return dense ? CopyDense(dst, src, rank, dims, GetDataKindSize(target))
                 : CopyStrided(dst, src, rank, dims, strides, GetDataKindSize(target));
  }
  if (target == StorageDataKind::Fp32) {
    const auto* half = static_cast<const uint16_t*>(src);
    return dense ? CopyDenseF16ToF32(static_cast<float*>(dst), half, rank, dims)
                 : CopyStridedF16ToF32(static_cast<float*>(dst), half, rank, dims, strides);
  }
  // What remains is fp32 to fp16: other source kinds were refused above, and the two callers ask
  // for no target but fp32 and fp16.
  const auto* single = static_cast<const float*>(src);
  return dense ? CopyDenseF32ToF16(static_cast<uint16_t*>(dst), single, rank, dims)
               : CopyStridedF32ToF16(static_cast<uint16_t*>(dst), single, rank, dims, strides);
}

}  // namespace

// Nothing is masked, so each field must fit its room: opKind below 65536, layout below 64, device
// below 32, data kind below 32. Fields 3, 2, 1 and 1 give 0x3 + 0x20000 + 0x400000 + 0x8000000 =
// 0x8420003.
DnnKernelKey MakeKernelKey(uint32_t opKind, TensorLayoutKind layoutKind, DeviceKind deviceKind,
                           StorageDataKind dataKind) {
  return opKind | static_cast<uint32_t>(layoutKind) << 16 | static_cast<uint32_t>(deviceKind) << 22 |
         static_cast<uint32_t>(dataKind) << 27;
}

DnnKernelKey MakeKernelKey(const DnnOperator& op, StorageDataKind dataKind) {
  uint32_t kind = static_cast<uint32_t>(op.kind);
  // A Custom operator is keyed by its type and not by the shared Custom kind: type id 3 becomes
  // kind 259.
  if (op.kind == static_cast<int32_t>(OperatorKind::Custom)) {
    kind = static_cast<uint32_t>(op.params.custom.customOpTypeID) + CustomKernelKindBase;
  }
  return MakeKernelKey(kind, op.physcLayoutsHash.layoutKind, op.physcLayoutsHash.deviceKind, dataKind);
}

// Succeeds by default, for kernels with nothing to prepare; the same holds for Reshape below.
bool DnnKernelBase::Compile(const DnnModelOperandView&, const DnnCompileOptions&) { return true; }

bool DnnKernelBase::Reshape(DnnWorkspace&) { return true; }

bool DnnKernelBase::Bind(DnnDevice* device, DnnCompilation* compilation, DnnOperator* op, int32_t opIndex,
                         const DnnModelOperandView& view, DnnMemoryRequirements* requirements) {
  // The kernel keeps these pointers without owning them, so what they point to must outlive its
  // use. They are stored before the checks, so a Bind that returns false still leaves them set.
  mDevice = device;
  mCompilation = compilation;
  mpOperator = op;
  mOperatorIndex = opIndex;
  if (op == nullptr) return false;
  // Operator index, then key: operator 7 with key 0x8420003 is named "7_8420003".
  mName = std::to_string(opIndex) + "_" + keyHex(MakeKernelKey(*op, op->physcLayoutsHash.dataKind));
  mReadOnlyOperands = view.readOnlyOperands;
  mMemoryRequirements = requirements;
  if (compilation != nullptr) mThreadCount = compilation->Options().threads;
  if (requirements == nullptr || view.readWriteOperands == nullptr) return false;

  for (const int32_t o : op->outputs) {
    if (o < 0 || static_cast<size_t>(o) >= view.readWriteOperands->size()) return false;
    const DnnRWOperand& operand = (*view.readWriteOperands)[static_cast<size_t>(o)];
    const TensorLayoutKind layout = operand.physcLayout.layoutKind;
    const auto layoutKind = static_cast<int32_t>(layout);
    // A layout kind out of range stops here as a failed check, before it reaches the layout
    // functions; the other bad inputs of this loop make Bind return false.
    DRAV_CHECK(layoutKind >= 0 && layoutKind < TensorLayoutKindCount);
    TensorShape physical;
    if (!CalcPhysicalShape(physical, operand.tensorParams.logicShape, layout, GetCanonicalLayoutKind(layout),
                           operand.channelBlockSize)) {
      return false;
    }
    const uint32_t elementSize = GetDataKindSize(operand.tensorParams.dataKind);
    if (elementSize == 0) return false;
    uint32_t bytes = 0;
    if (!physicalBytes(bytes, physical, elementSize)) return false;
    // The list is not grown here: its owner must size it to the read-write operands before Bind.
    // When a later output fails, the entries of earlier ones stay recorded.
    if (static_cast<size_t>(o) >= requirements->sizes.size()) return false;
    MemoryRequirement& entry = requirements->sizes[static_cast<size_t>(o)];
    // Every recorded requirement has at least one byte, since dims and element size are all 1 or
    // more by now, so a size of 0 reliably means that none was recorded.
    if (entry.size != 0) {
      DRAV_LOG(Warning) << "readWriteOperand[" << o << "] requires memory more "
                        << "than once, only the last requirement will be kept";
    }
    entry = {bytes, kRequirementAlignment};
  }
  return true;
}

bool DnnKernelBase::GetWeightView(CpuBufferTensor& tensor, int32_t position) const {
  if (mpOperator == nullptr || mReadOnlyOperands == nullptr) return false;
  if (position < 0 || static_cast<size_t>(position) >= mpOperator->weights.size()) return false;
  // Two steps of indexing: the position picks an entry of the operator's weight list, and that
  // entry is the index of the read-only operand. Each is checked against its own list.
  const int32_t w = mpOperator->weights[static_cast<size_t>(position)];
  if (w < 0 || static_cast<size_t>(w) >= mReadOnlyOperands->size()) return false;
  const DnnROOperand& weight = (*mReadOnlyOperands)[static_cast<size_t>(w)];
  if (weight.tensorParams.HasUnknownDim()) return false;
  // Quantized weights are handed over as stored; the kernel applies their
  // parameters.
  return weight.GetTensorView(tensor, true);
}

bool DnnKernelBase::GetWeight(CpuBufferTensor& tensor, int32_t position, StorageDataKind dataKind) const {
  CpuBufferTensor view;
  if (!GetWeightView(view, position)) return false;
  // Any asks for the stored kind, so it always ends in the sharing branch below.
  const StorageDataKind wanted = dataKind == StorageDataKind::Any ? view.mDataKind : dataKind;
  if (wanted == view.mDataKind) {
    // Shape, strides and storage are taken over as they are, so the tensor may be strided and
    // writes through it would reach the stored weight.
    tensor.mShape = view.mShape;
    tensor.mStrides = view.mStrides;
    tensor.mDataKind = view.mDataKind;
    tensor.mStorage = view.mStorage;
    return true;
  }
  bool converted = false;
  if (wanted == StorageDataKind::Fp32) {
    converted = ConvertTensorToFloat32(tensor, view, GetCpuDevice(), {0, 0, 0});
  } else if (wanted == StorageDataKind::Fp16) {
    converted = ConvertTensorToFloat16(tensor, view, GetCpuDevice(), {0, 0, 0});
  } else {
    // Other kinds are handed out as stored or not at all: a weight stored in a different kind is
    // not converted to them.
    return false;
  }
  // The conversion can fail after it has allocated, so the release keeps a half-filled tensor from
  // the caller.
  if (!converted) tensor.Release();
  return converted;
}

// Follows `reused` to its root and points `idx` there. With aliases {0, 0, 2}, idx 2 and reused 1,
// the walk goes 1 to 0 and the list becomes {0, 0, 0}. Linking to a root cannot form a loop: if
// the root is `idx` itself, the entry just points to itself. Operands already aliased to `idx`
// follow it to the new root on their next walk.
bool DnnKernelBase::AliasOperandMemory(int32_t idx, int32_t reused) {
  if (mMemoryRequirements == nullptr) return false;
  std::vector<int32_t>& aliases = mMemoryRequirements->aliases;
  const auto n = static_cast<int32_t>(aliases.size());
  if (idx < 0 || idx >= n || reused < 0 || reused >= n) return false;
  int32_t root = reused;
  // A chain longer than the list has a loop that never reaches a root.
  for (int32_t steps = 0;; ++steps) {
    const int32_t next = aliases[static_cast<size_t>(root)];
    if (next == root) break;
    if (next < 0 || next >= n || steps >= n) return false;
    root = next;
  }
  aliases[static_cast<size_t>(idx)] = root;
  return true;
}

// The index printed is -1 for a kernel that was not bound.
void DnnKernelBase::ReportExecuteError(const char* text) const {
  if (text == nullptr) return;
  DRAV_LOG(Error) << "Op[" << mOperatorIndex << "] Kernel execute error: " << text;
}

bool ConvertTensorToFloat32(CpuBufferTensor& destination, const CpuBufferTensor& source, IDevice* device,
                            const TensorLayoutParams& allocationHint) {
  return convertTensor(destination, source, device, allocationHint, StorageDataKind::Fp32);
}

bool ConvertTensorToFloat16(CpuBufferTensor& destination, const CpuBufferTensor& source, IDevice* device,
                            const TensorLayoutParams& allocationHint) {
  return convertTensor(destination, source, device, allocationHint, StorageDataKind::Fp16);
}

}  // namespace drav
