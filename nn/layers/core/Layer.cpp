/*
 * Supplies the default behaviour of a layer: the loading and pipeline steps report success without
 * doing anything, and both copying forward forms fall back to the in-place ones. They clone the
 * input first, so a layer that only works in place can still be run without changing its inputs.
 */
#include "nn/layers/core/Layer.h"

#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

Layer::Layer()
    : single_io(false), can_run_in_place(false), spare_capability(false), accepts_packed(false),
      accepts_bf16(false), accepts_fp16(false), holds_int8_weights(false), spare_storage_capability(false),
      spare_capability_2(false), fp16_weights_capable(false), attached_data(nullptr), type_index(-1) {}

Layer::~Layer() = default;

int Layer::load_param(const ParamDict&) { return 0; }

int Layer::load_model(const ModelBin&) { return 0; }

int Layer::create_pipeline(const RunOptions&) { return 0; }

int Layer::destroy_pipeline(const RunOptions&) { return 0; }

int Layer::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (!can_run_in_place) return kFailed;
  top = bottom.clone(opt.tensor_allocator);
  // An empty input also clones to an empty tensor, so it ends here with the same result as a
  // failed allocation.
  if (top.is_empty()) return kEmptyTensor;
  return forward_in_place(top, opt);
}

int Layer::forward_multi(const std::vector<Mat>& bottoms_in, std::vector<Mat>& tops_out,
                         const RunOptions& opt) const {
  if (!can_run_in_place) return kFailed;
  tops_out.resize(bottoms_in.size());
  for (size_t i = 0; i < bottoms_in.size(); ++i) {
    tops_out[i] = bottoms_in[i].clone(opt.tensor_allocator);
    if (tops_out[i].is_empty()) return kEmptyTensor;
  }
  return forward_in_place_multi(tops_out, opt);
}

// Reached when a layer sets can_run_in_place without overriding this form, so the fallback in
// forward still reports failure.
int Layer::forward_in_place(Mat&, const RunOptions&) const { return kFailed; }

int Layer::forward_in_place_multi(std::vector<Mat>&, const RunOptions&) const { return kFailed; }

}  // namespace vorn
