/*
 * Loads the factors and optional biases, checks them against the blob and hands the multiply-add
 * to run_affine_pass. Both forward calls end in scale(), and the CPU forms differ only in the
 * level they pass to it. load_param has to come before load_model, because scale_count and
 * has_bias decide which arrays are read. scale() finishes its checks before the pass starts, which
 * is why a refused blob keeps its values.
 */
#include "nn/layers/perchannel/Scale.h"

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/perchannel/AffinePass.h"

namespace vorn {

Scale::Scale() : scale_count(0), has_bias(0) {
  single_io = true;
  can_run_in_place = true;
}

int Scale::load_param(const ParamDict& pd) {
  scale_count = pd.get_int(0, 0);
  has_bias = pd.get_int(1, 0);
  if (scale_count == kFactorsFromInput) single_io = false;
  return 0;
}

int Scale::load_model(const ModelBin& mb) {
  // Tested before the range check below, which would otherwise refuse -233 as a count under 1.
  if (scale_count == kFactorsFromInput) {
    if (has_bias != 0) {
      diagnostic(
          "Scale takes its factors from a second input (scale_count -233) and reads no bias; has_bias "
          "must be 0");
      return kFailed;
    }
    return 0;
  }
  if (scale_count < 1) {
    diagnostic("Scale scale_count %d must be at least 1 (or -233)", scale_count);
    return kEmptyTensor;
  }
  scale_values = mb.load_1d(scale_count, ModelBin::kRawFloat32);
  if (scale_values.is_empty()) return kEmptyTensor;
  if (has_bias != 0) {
    bias_values = mb.load_1d(scale_count, ModelBin::kRawFloat32);
    if (bias_values.is_empty()) return kEmptyTensor;
  }
  return 0;
}

int Scale::forward_in_place(Mat& blob, const RunOptions& opt) const {
  // Copies of a Mat share storage, so scaling blobs[0] changes the caller's blob. The call is
  // virtual and reaches the CPU form's override.
  std::vector<Mat> blobs = {blob, scale_values};
  return forward_in_place_multi(blobs, opt);
}

int Scale::scale(std::vector<Mat>& blobs, const RunOptions& opt, CpuLevel level) const {
  if (blobs.size() < 2) {
    diagnostic("Scale needs a blob and its factors");
    return kFailed;
  }
  Mat& blob = blobs[0];
  if (blob.ndims == 4) {
    diagnostic("Scale takes 1- to 3-dimensional blobs, not 4-dimensional ones");
    return kFailed;
  }
  // An empty blob succeeds with nothing to do, whatever the number of factors.
  if (blob.ndims < 1 || blob.ndims > 4 || blob.is_empty()) return 0;
  if (!check_float32("Scale", blob)) return kFailed;
  const long long extent = unpacked_outer_extent(blob);
  if (!check_covers("Scale", "factors", float_count(blobs[1]), extent)) return kFailed;
  AffinePass pass;
  pass.multipliers = static_cast<const float*>(blobs[1].data);
  if (has_bias != 0) {
    // Checked before the pass runs: 8 factors with 4 biases on extent 8 must fail with no value
    // yet multiplied.
    if (!check_covers("Scale", "bias values", float_count(bias_values), extent)) return kFailed;
    pass.addends = static_cast<const float*>(bias_values.data);
  }
  pass.level = level;
  pass.blocked_runs = blob.ndims == 3;
  run_affine_pass(outer_runs(blob), pass, opt.thread_count);
  return 0;
}

int Scale::forward_in_place_multi(std::vector<Mat>& blobs, const RunOptions& opt) const {
  return scale(blobs, opt, CpuLevel::base);
}

template <CpuLevel L>
int LayerForm<Scale, L>::forward_in_place_multi(std::vector<Mat>& blobs, const RunOptions& opt) const {
  return scale(blobs, opt, L);
}

VORN_DEFINE_LAYER_CLASSES(Scale, cpu_forms);

}  // namespace vorn
