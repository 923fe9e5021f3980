/*
 * Turns an activation kind and its argument tensor into the struct activate_scalar takes;
 * fused_activation_args leaves absent values at 0 without reporting them, so refusing them is left
 * to the separate check.
 */
#include "nn/layers/core/FusedActivationForms.h"

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FusedActivationMath.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Results.h"

namespace vorn {

namespace {

int activation_value_count(const Mat& m) { return m.is_empty() ? 0 : m.w * m.h * m.d * m.c * m.pack_count; }

}  // namespace

FusedActivationArgs fused_activation_args(int kind, const Mat& args) {
  FusedActivationArgs act;
  act.kind = kind;
  const int count = activation_value_count(args);
  const float* values = static_cast<const float*>(args.data);
  if (count >= 1) act.a = values[0];
  if (count >= 2) act.b = values[1];
  return act;
}

// Unknown kinds also need 0 arguments, so they pass the check and activate_scalar returns x
// unchanged.
int fused_activation_arg_count(int kind) {
  if (kind == 2) return 1;
  if (kind == 3 || kind == 6) return 2;
  return 0;
}

int check_fused_activation_args(const char* layer, int kind, const Mat& args, int needed) {
  const int given = args.is_empty() ? 0 : args.w;
  if (given >= needed) return 0;
  diagnostic("%s activation %d takes %d arguments, not %d", layer, kind, needed, given);
  return kFailed;
}

float activate_scalar(float x, const FusedActivationArgs& act, HardSwishLowerBound bound) {
  // The choice matters for kind 6 alone: with a = 0.2 and b = 0.5 both forms give about -2.5, but
  // their roundings can differ.
  if (bound == HardSwishLowerBound::by_quotient)
    return level_sse2::activate_scalar_form_by_quotient(x, act.kind, act.a, act.b);
  return level_sse2::activate_scalar_form(x, act.kind, act.a, act.b);
}

}  // namespace vorn
