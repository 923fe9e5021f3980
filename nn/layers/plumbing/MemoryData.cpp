/*
 * Loads a constant once and clones it into the first output on each run. load_param must come
 * before load_model, because the extents choose which loader is called.
 */
#include "nn/layers/plumbing/MemoryData.h"

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

MemoryData::MemoryData() : w(0), h(0), c(0) {}

int MemoryData::load_param(const ParamDict& pd) {
  w = pd.get_int(0, 0);
  h = pd.get_int(1, 0);
  c = pd.get_int(2, 0);
  return 0;
}

int MemoryData::load_model(const ModelBin& mb) {
  // The outermost nonzero extent picks the rank: w=8, h=4, c=0 loads 2-D, while w=8, h=0, c=3
  // still goes to load_3d.
  if (c != 0) {
    data = mb.load_3d(w, h, c, ModelBin::kRawFloat32);
  } else if (h != 0) {
    data = mb.load_2d(w, h, ModelBin::kRawFloat32);
  } else if (w != 0) {
    data = mb.load_1d(w, ModelBin::kRawFloat32);
  } else {
    // A constant without a shape is one element; it holds 0 rather than
    // whatever the heap had.
    data.create(1, 4u, nullptr);
    if (!data.is_empty()) *static_cast<float*>(data.data) = 0.f;
  }
  return data.is_empty() ? kEmptyTensor : 0;
}

int MemoryData::forward_multi(const std::vector<Mat>&, std::vector<Mat>& tops, const RunOptions& opt) const {
  if (tops.empty()) return kFailed;
  // A clone keeps a later in-place layer from overwriting the stored constant.
  tops[0] = data.clone(opt.tensor_allocator);
  return tops[0].is_empty() ? kEmptyTensor : 0;
}

VORN_DEFINE_LAYER_CLASSES(MemoryData, generic);

}  // namespace vorn
