/*
 * Keeps the working operand shapes beside a stored copy of their tensor parameters, with one
 * changed flag per operand. SetShape edits only the working side, and SyncTensorParams later
 * brings the stored copy up to date; both raise the flag when the shape really differs. Flags stay
 * raised until ClearShapeChangedFlags or a new Init or Clear. The three tables share one index and
 * must keep equal lengths.
 */
#include "nn/framework/runtime/ShapeManager.h"

#include <algorithm>

#include "nn/framework/runtime/Check.h"

namespace drav {

bool DnnShapeManager::Init(const std::vector<DnnRWOperand>& readWriteOperands) {
  Clear();
  if (readWriteOperands.empty()) return false;
  mReadWriteOperands = readWriteOperands;
  mTensorParams.reserve(readWriteOperands.size());
  for (const DnnRWOperand& operand : readWriteOperands) mTensorParams.push_back(operand.tensorParams);
  // Every operand starts as changed, so the first query after Init reports all of them.
  mIsShapeChanged.assign(readWriteOperands.size(), 1);
  return true;
}

void DnnShapeManager::Clear() {
  mReadWriteOperands.clear();
  mTensorParams.clear();
  mIsShapeChanged.clear();
}

bool DnnShapeManager::SetShape(int32_t idx, const TensorShape& shape) {
  if (idx < 0 || static_cast<size_t>(idx) >= mReadWriteOperands.size()) return false;
  if (shape.mSize < 0 || shape.mSize > MaxTensorDim) return false;
  TensorShape& current = mReadWriteOperands[static_cast<size_t>(idx)].tensorParams.logicShape;
  // Setting an equal shape succeeds without raising the flag.
  if (current == shape) return true;
  if (!current.Set(shape.mSize, shape.mDims)) return false;
  DRAV_CHECK(static_cast<size_t>(idx) < mIsShapeChanged.size());
  mIsShapeChanged[static_cast<size_t>(idx)] = 1;
  return true;
}

bool DnnShapeManager::SyncTensorParams(int32_t idx) {
  if (mReadWriteOperands.size() != mTensorParams.size()) return false;
  if (idx < 0 || static_cast<size_t>(idx) >= mReadWriteOperands.size()) return false;
  const DnnTensorParams& current = mReadWriteOperands[static_cast<size_t>(idx)].tensorParams;
  DnnTensorParams& stored = mTensorParams[static_cast<size_t>(idx)];
  // Only the logical shapes decide whether to copy, but a copy takes all the tensor parameters.
  if (stored.logicShape == current.logicShape) return true;
  stored = current;
  DRAV_CHECK(static_cast<size_t>(idx) < mIsShapeChanged.size());
  mIsShapeChanged[static_cast<size_t>(idx)] = 1;
  return true;
}

bool DnnShapeManager::AnyShapeChanged(const std::vector<int32_t>& indices) const {
  // An empty list gives false, and indices after the first changed one are not checked.
  for (const int32_t i : indices) {
    DRAV_CHECK(i >= 0 && static_cast<size_t>(i) < mIsShapeChanged.size());
    if (mIsShapeChanged[static_cast<size_t>(i)] != 0) return true;
  }
  return false;
}

void DnnShapeManager::MarkShapeChanged(int32_t idx) {
  DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < mIsShapeChanged.size());
  mIsShapeChanged[static_cast<size_t>(idx)] = 1;
}

void DnnShapeManager::ClearShapeChangedFlags() { std::fill(mIsShapeChanged.begin(), mIsShapeChanged.end(), 0); }

bool DnnShapeManager::IsShapeChanged(int32_t idx) const {
  DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < mIsShapeChanged.size());
  return mIsShapeChanged[static_cast<size_t>(idx)] != 0;
}

}  // namespace drav
