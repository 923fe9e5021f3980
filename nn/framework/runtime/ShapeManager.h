// The current shapes of a workspace's read-write operands, and which of them
// changed since the flags were last cleared: the workspace rebinds exactly
// the operands whose shapes moved, and an execution re-runs shape rules and
// kernel reshapes only where something changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/TensorParams.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav {

class DnnShapeManager {
 public:
  // Copies the operands (their tensor parameters as the storage's), every
  // flag set; false, with everything empty, when there are none.
  bool Init(const std::vector<DnnRWOperand>& readWriteOperands);
  void Clear();

  // A new logical shape for operand `idx`: false for an index past the list
  // or a rank outside 0..8; the same rank and dims change nothing; else the
  // shape is stored and the flag set.
  bool SetShape(int32_t idx, const TensorShape& shape);
  // Takes the operand's current tensor parameters as those its storage is
  // prepared for (flag set) unless their shapes already agree.
  bool SyncTensorParams(int32_t idx);
  // Whether any listed operand's flag is set; an index past the flags is a
  // failed check.
  bool AnyShapeChanged(const std::vector<int32_t>& indices) const;
  // Flags an operand as changed; an index past the flags is a failed check.
  void MarkShapeChanged(int32_t idx);
  // Back to unchanged, as after a successful run.
  void ClearShapeChangedFlags();

  size_t Size() const { return mReadWriteOperands.size(); }
  bool IsShapeChanged(int32_t idx) const;
  // The operands with their current shapes (the shape rules write here).
  std::vector<DnnRWOperand>& ReadWriteOperands() { return mReadWriteOperands; }
  const std::vector<DnnRWOperand>& ReadWriteOperands() const { return mReadWriteOperands; }
  const std::vector<DnnTensorParams>& StorageTensorParams() const { return mTensorParams; }

 private:
  std::vector<DnnRWOperand> mReadWriteOperands;
  std::vector<DnnTensorParams> mTensorParams;
  std::vector<uint8_t> mIsShapeChanged;
};

}  // namespace drav
