#include "nn/framework/ops/ResizeKinds.h"

#include <cmath>

#include "nn/framework/runtime/OperatorParams.h"

namespace drav {

const char* GetResizeKindName(uint32_t kind) {
  switch (kind) {
    case static_cast<uint32_t>(ResizeKind::Nearest): return "Nearest";
    case static_cast<uint32_t>(ResizeKind::Bilinear): return "Bilinear";
    default: return "Invalid";
  }
}

int32_t ScaleDim(int32_t dim, float factor) {
  const float scaled = std::ceil(static_cast<float>(dim) * factor);
  // The comparisons are false for NaN; 2^31 is the first float past s32.
  if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f)) return -1;
  return static_cast<int32_t>(scaled);
}

}  // namespace drav
