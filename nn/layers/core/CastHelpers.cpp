#include "nn/layers/core/CastHelpers.h"

#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

namespace {

void run_cast(int source_type, int target_type, const Mat& in, Mat& out, const RunOptions& opt) {
  ParamDict pd;
  pd.set_int(0, source_type);
  pd.set_int(1, target_type);
  run_layer_once(LayerType::Cast, pd, nullptr, in, out, opt);
}

}  // namespace

void cast_bf16_to_f32(const Mat& in, Mat& out, const RunOptions& opt) {
  run_cast(kCastBfloat16, kCastFloat32, in, out, opt);
}
void cast_f32_to_bf16(const Mat& in, Mat& out, const RunOptions& opt) {
  run_cast(kCastFloat32, kCastBfloat16, in, out, opt);
}
void cast_f32_to_f16(const Mat& in, Mat& out, const RunOptions& opt) {
  run_cast(kCastFloat32, kCastFloat16, in, out, opt);
}
void cast_int8_to_f32(const Mat& in, Mat& out, const RunOptions& opt) { run_cast(kCastInt8, kCastFloat32, in, out, opt); }

}  // namespace vorn
