// The fused activation of a layer's own loops (FusedActivationMath.h holds
// the formulas and the lane forms): the kind and arguments a layer reads
// under parameter ids 9 and 10, the check of the arguments a kind needs,
// and the scalar form for code outside the instruction-set level files.
#pragma once

namespace vorn {

class Mat;

struct FusedActivationArgs {
  int kind = 0;
  float a = 0.f;  // args[0]: slope (2), lower bound (3), alpha (6)
  float b = 0.f;  // args[1]: upper bound (3), beta (6)
};

// The kind with the first two values of `args` (0 where missing: a layer
// refuses kinds whose arguments are missing, check_fused_activation_args).
FusedActivationArgs fused_activation_args(int kind, const Mat& args);

// The arguments a kind reads: 1 for kind 2, 2 for kinds 3 and 6, else 0.
int fused_activation_arg_count(int kind);

// 0, or kFailed with the message "<layer> activation <kind> takes <needed>
// arguments, not <given>" when `args` holds fewer than `needed` values.
int check_fused_activation_args(const char* layer, int kind, const Mat& args, int needed);

// Which form of HardSwish's lower bound the scalar form takes.
enum class HardSwishLowerBound {
  by_product,   // (-1 / a) * b
  by_quotient,  // -b / a
};

// One value in the scalar form.
float activate_scalar(float x, const FusedActivationArgs& act,
                      HardSwishLowerBound bound = HardSwishLowerBound::by_product);

}  // namespace vorn
