#include "nn/layers/perchannel/Dropout.h"

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/perchannel/AffinePass.h"

namespace vorn {

Dropout::Dropout() : inference_scale(1.f) {
  single_io = true;
  can_run_in_place = true;
}

int Dropout::load_param(const ParamDict& pd) {
  inference_scale = pd.get_float(0, 1.f);
  return 0;
}

int Dropout::apply_scale(Mat& blob, const RunOptions& opt, CpuLevel level) const {
  if (inference_scale == 1.f) return 0;
  if (blob.ndims < 1 || blob.ndims > 4 || blob.is_empty()) return 0;
  if (!check_float32("Dropout", blob)) return kFailed;
  AffinePass pass;
  pass.multipliers = &inference_scale;
  pass.one_multiplier = true;
  pass.level = level;
  // The generic form walks channels (one for ndims 1 and 2); the forms
  // walk the outer units of a packed blob, and hand an unpacked one to the
  // generic walk.
  const bool packed_walk = level != CpuLevel::base && blob.pack_count != 1;
  run_affine_pass(packed_walk ? outer_runs(blob) : channel_runs(blob), pass, opt.thread_count);
  return 0;
}

int Dropout::forward_in_place(Mat& blob, const RunOptions& opt) const { return apply_scale(blob, opt, CpuLevel::base); }

template <CpuLevel L>
int LayerForm<Dropout, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return apply_scale(blob, opt, L);
}

VORN_DEFINE_LAYER_CLASSES(Dropout, cpu_forms);

}  // namespace vorn
