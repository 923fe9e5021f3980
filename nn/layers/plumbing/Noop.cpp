/*
 * Accepts a list of blobs in place and returns 0 without reading them, so an empty list succeeds
 * too.
 */
#include "nn/layers/plumbing/Noop.h"

#include "nn/layers/core/LayerClasses.h"

namespace vorn {

Noop::Noop() {
  can_run_in_place = true;
  spare_capability = true;
  accepts_packed = true;
  accepts_bf16 = true;
  spare_storage_capability = true;
}

int Noop::forward_in_place_multi(std::vector<Mat>&, const RunOptions&) const { return 0; }

VORN_DEFINE_LAYER_CLASSES(Noop, generic);

}  // namespace vorn
