// The forward shared by Packing's CPU variants: fast lane moves for the
// common pairs, the generic forward for everything else.
#pragma once

namespace vorn {

class Mat;
class Packing;
class RunOptions;

// `avx_transposes`: move 1<->8 of 32-bit scalars with AVX registers.
int packing_forward_x86(const Packing& layer, const Mat& bottom, Mat& top, const RunOptions& opt,
                        bool avx_transposes);

}  // namespace vorn
