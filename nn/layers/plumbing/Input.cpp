/*
 * Registers a layer whose forward step reports success without touching the blob or reading the
 * extents that load_param stored.
 */
#include "nn/layers/plumbing/Input.h"

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

Input::Input() : w(0), h(0), d(0), c(0) {
  single_io = true;
  can_run_in_place = true;
  spare_capability = true;
  accepts_packed = true;
  accepts_bf16 = true;
  spare_storage_capability = true;
}

int Input::load_param(const ParamDict& pd) {
  w = pd.get_int(0, 0);
  h = pd.get_int(1, 0);
  // Depth has id 11 because id 2 already belongs to c.
  d = pd.get_int(11, 0);
  c = pd.get_int(2, 0);
  return 0;
}

int Input::forward_in_place(Mat&, const RunOptions&) const { return 0; }

VORN_DEFINE_LAYER_CLASSES(Input, generic);

}  // namespace vorn
