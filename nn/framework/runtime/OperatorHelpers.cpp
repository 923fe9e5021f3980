/*
 * Edits the layout lists and fused activations of operators and collects axis sets. The layout
 * routines share one convention: an empty list means no layout and a single entry stands for all
 * operands, so setting a kind or device on an empty list adds one entry. ReplaceLayoutKinds
 * differs and leaves an empty list empty.
 */
#include "nn/framework/runtime/OperatorHelpers.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Operator.h"

namespace drav {

DnnPhyscLayout SelectPhyscLayout(const std::vector<DnnPhyscLayout>& layouts, size_t i) {
  const size_t N = layouts.size();
  if (N == 0) return DnnPhyscLayout();
  if (N == 1) return layouts[0];
  DRAV_CHECK(i < N);
  return layouts[i];
}

void SetLayoutKinds(TensorLayoutKind kind, std::vector<DnnPhyscLayout>& layouts) {
  if (layouts.empty()) {
    layouts.push_back({kind, DeviceKind::Any, StorageDataKind::Any});
    return;
  }
  for (DnnPhyscLayout& layout : layouts) layout.layoutKind = kind;
}

void SetUnsetDeviceKinds(DeviceKind deviceKind, std::vector<DnnPhyscLayout>& layouts) {
  if (deviceKind == DeviceKind::Any) return;
  if (layouts.empty()) {
    layouts.push_back({TensorLayoutKind::NoLayout, deviceKind, StorageDataKind::Any});
    return;
  }
  for (DnnPhyscLayout& layout : layouts) {
    if (layout.deviceKind == DeviceKind::Any) layout.deviceKind = deviceKind;
  }
}

// The rank comes from the layout in use and the family from the requested kind, so the request is
// fitted to the entry it will replace. On failure kind keeps its value.
bool AdaptLayoutKindToRank(TensorLayoutKind& kind, TensorLayoutKind current) {
  if (kind == current) return true;
  const int32_t rank = GetLayoutRank(GetCanonicalLayoutKind(current));
  const TensorLayoutKind adapted = GetLayoutKindForRank(rank, kind);
  if (adapted == NoLayoutKindForRank) {
    DRAV_LOG(Error) << "No layout defined for dimension: " << rank;
    return false;
  }
  kind = adapted;
  return true;
}

// Entries are rewritten in order, so after a failed adaptation the ones before it already have the
// new kind.
bool ReplaceLayoutKinds(TensorLayoutKind kind, std::vector<DnnPhyscLayout>& layouts, bool adaptToRank) {
  for (DnnPhyscLayout& layout : layouts) {
    if (layout.layoutKind == TensorLayoutKind::NoLayout) continue;
    if (adaptToRank && kind != TensorLayoutKind::NoLayout && !AdaptLayoutKindToRank(kind, layout.layoutKind)) {
      return false;
    }
    layout.layoutKind = kind;
  }
  return true;
}

bool ConvertPhyscLayoutKinds(DnnOperator& op, TensorLayoutKind newKind, TensorLayoutKind referenceKind) {
  return ConvertPhyscLayoutKinds(op.inLayouts, op.outLayouts, newKind, referenceKind);
}

bool IsFusableKind(const DnnOperator& op) { return IsFusableKind(op.kind); }

bool SetFusedActivation(DnnOperator& op, const ActivationParams& activation) {
  ActivationParams* fused = FusedActivationOf(op.kind, op.params);
  if (fused == nullptr) return false;
  *fused = activation;
  return true;
}

bool CollectAxes(std::set<int32_t>& axes, const DimArray& array, int32_t rank) {
  axes.clear();
  // The type does not hold count to Capacity; the clamp keeps the loop inside values.
  const uint32_t count = array.count < DimArray::Capacity ? array.count : DimArray::Capacity;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t axis = array.values[i];
    if (axis < -rank || axis >= rank) return false;
    // For rank 4, -1 becomes 3 and 4 is refused; -1 and 3 together leave one entry in the set.
    if (axis < 0) axis += rank;
    axes.insert(axis);
  }
  return true;
}

}  // namespace drav
