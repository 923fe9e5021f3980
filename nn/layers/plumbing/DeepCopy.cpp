/*
 * Clones the input with a null allocator instead of one from the run's options, and turns an empty
 * clone into kEmptyTensor.
 */
#include "nn/layers/plumbing/DeepCopy.h"

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Results.h"

namespace vorn {

DeepCopy::DeepCopy() {
  single_io = true;
  accepts_packed = true;
}

int DeepCopy::forward(const Mat& bottom, Mat& top, const RunOptions&) const {
  top = bottom.clone(nullptr);
  return top.is_empty() ? kEmptyTensor : 0;
}

VORN_DEFINE_LAYER_CLASSES(DeepCopy, generic);

}  // namespace vorn
