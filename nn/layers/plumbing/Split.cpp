/*
 * Assigns the first input to each output and ignores further inputs.
 */
#include "nn/layers/plumbing/Split.h"

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Results.h"

namespace vorn {

Split::Split() {
  spare_capability = true;
  accepts_packed = true;
  accepts_bf16 = true;
  spare_storage_capability = true;
}

int Split::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions&) const {
  // Checked before bottoms[0] is read; an empty tops, by contrast, succeeds.
  if (bottoms.empty()) return kFailed;
  for (Mat& top : tops) top = bottoms[0];
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Split, generic);

}  // namespace vorn
