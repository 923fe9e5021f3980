/*
 * Adds one loaded value to all values of each channel, in place. load_param has to come before
 * load_model, since it sets how many values are read. Every forward call ends in add_bias, which
 * checks the blob before run_affine_pass changes anything.
 */
#include "nn/layers/perchannel/Bias.h"

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/perchannel/AffinePass.h"

namespace vorn {

Bias::Bias() : bias_count(0) {
  single_io = true;
  can_run_in_place = true;
}

int Bias::load_param(const ParamDict& pd) {
  bias_count = pd.get_int(0, 0);
  return 0;
}

int Bias::load_model(const ModelBin& mb) {
  if (bias_count < 1) {
    diagnostic("Bias bias_count %d must be at least 1", bias_count);
    return kEmptyTensor;
  }
  bias_values = mb.load_1d(bias_count, ModelBin::kRawFloat32);
  return bias_values.is_empty() ? kEmptyTensor : 0;
}

int Bias::add_bias(Mat& blob, const RunOptions& opt, CpuLevel level) const {
  if (blob.ndims < 1 || blob.ndims > 4 || blob.is_empty()) return 0;
  if (!check_float32("Bias", blob)) return kFailed;
  // Its channel index counts channels, not packed lanes.
  if (blob.pack_count != 1) {
    diagnostic("Bias takes unpacked blobs, not blobs packed by %d", blob.pack_count);
    return kFailed;
  }
  const FloatRuns runs = channel_runs(blob);
  // Counts the floats actually held, not bias_count, since those are what the pass will index.
  if (!check_covers("Bias", "bias values", float_count(bias_values), runs.count)) return kFailed;
  AffinePass pass;
  pass.addends = static_cast<const float*>(bias_values.data);
  pass.level = level;
  // With no multipliers the pass never reaches the fused kernel, so using blocks leaves the sums
  // the same at every level.
  pass.blocked_runs = true;
  run_affine_pass(runs, pass, opt.thread_count);
  return 0;
}

int Bias::forward_in_place(Mat& blob, const RunOptions& opt) const { return add_bias(blob, opt, CpuLevel::base); }

template <CpuLevel L>
int LayerForm<Bias, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return add_bias(blob, opt, L);
}

VORN_DEFINE_LAYER_CLASSES(Bias, cpu_forms);

}  // namespace vorn
