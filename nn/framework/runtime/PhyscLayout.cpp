/*
 * Validates, prints and rewrites physical layouts, each a layout kind, a device kind and a data
 * kind. Matching and rewriting of layout kinds go through two helpers that skip NoLayout entries,
 * so such entries neither block a match nor receive a kind. A conversion finishes its tests before
 * it writes, so a refusal leaves both lists as they were.
 */
#include "nn/framework/runtime/PhyscLayout.h"

#include "nn/framework/runtime/Logging.h"

namespace drav {

namespace {

bool isLayoutKindInRange(TensorLayoutKind kind) {
  const auto i = static_cast<int32_t>(kind);
  return i >= 0 && i < TensorLayoutKindCount;
}

// An empty list, or one with only NoLayout entries, holds no other kind.
bool holdsOtherKind(const std::vector<DnnPhyscLayout>& layouts, TensorLayoutKind kind) {
  for (const DnnPhyscLayout& layout : layouts) {
    if (layout.layoutKind != TensorLayoutKind::NoLayout && layout.layoutKind != kind) return true;
  }
  return false;
}

void setKinds(std::vector<DnnPhyscLayout>& layouts, TensorLayoutKind kind) {
  for (DnnPhyscLayout& layout : layouts) {
    if (layout.layoutKind != TensorLayoutKind::NoLayout) layout.layoutKind = kind;
  }
}

}  // namespace

bool DnnPhyscLayout::IsValid(const DnnPhyscLayout& layout) {
  // The unsigned cast turns a negative kind into a large value, -1 into 4294967295, so one
  // comparison covers both ends of the range.
  if (static_cast<uint32_t>(layout.layoutKind) >= static_cast<uint32_t>(TensorLayoutKindCount)) {
    DRAV_LOG(Error) << "Illegal parameter: layoutKind MUST in [0, TensorLayoutKindCount)";
    return false;
  }
  if (static_cast<uint32_t>(layout.deviceKind) >= DeviceKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: deviceKind MUST in [0, DeviceKindCount)";
    return false;
  }
  if (static_cast<uint32_t>(layout.dataKind) >= StorageDataKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: dataKind MUST in [0, StorageDataKindCount)";
    return false;
  }
  return true;
}

bool CheckPhyscLayoutVector(const std::vector<DnnPhyscLayout>& layouts) {
  for (const DnnPhyscLayout& layout : layouts) {
    if (!DnnPhyscLayout::IsValid(layout)) return false;
  }
  return true;
}

void FormatPhyscLayout(std::ostream& out, const DnnPhyscLayout& layout) {
  out << GetLayoutKindName(layout.layoutKind) << " (" << GetDeviceKindName(layout.deviceKind) << ", "
      << GetDataKindName(layout.dataKind) << ")";
}

bool AllLayoutKindsAre(TensorLayoutKind kind, const std::vector<DnnPhyscLayout>& layouts) {
  return !holdsOtherKind(layouts, kind);
}

bool ConvertPhyscLayoutKinds(std::vector<DnnPhyscLayout>& inLayouts, std::vector<DnnPhyscLayout>& outLayouts,
                             TensorLayoutKind newKind, TensorLayoutKind referenceKind) {
  if (referenceKind != TensorLayoutKind::NoLayout && !isLayoutKindInRange(referenceKind)) return false;
  if (referenceKind == TensorLayoutKind::NoLayout && newKind != TensorLayoutKind::NoLayout) return false;
  if (!isLayoutKindInRange(newKind)) return false;
  const bool inChanges = holdsOtherKind(inLayouts, newKind);
  const bool outChanges = holdsOtherKind(outLayouts, newKind);
  // Lists that already match succeed here, before ranks are compared.
  if (!inChanges && !outChanges) return true;
  // Ranks are compared with referenceKind, not with the kinds the entries hold, so the caller's
  // reference decides whether the rewrite is allowed.
  if (GetLayoutRank(GetCanonicalLayoutKind(newKind)) != GetLayoutRank(GetCanonicalLayoutKind(referenceKind))) {
    return false;
  }
  if (inChanges) setKinds(inLayouts, newKind);
  if (outChanges) setKinds(outLayouts, newKind);
  return true;
}

}  // namespace drav
