// Two-input broadcasting at one element width: picks the case of a's and
// b's shapes (BroadcastPlan.h), makes `out` in the case's shape with the
// element size and pack of the input whose shape it takes, and fills it with
// op(a, b) through `kernels` (elements of `width` floats; width 1 for
// unpacked tensors).
//
// 0 on success; kEmptyTensor when the output is empty after its creation;
// kFailed, with a message naming the case and `out` released, for a pair no
// case handles, for extents that break what the case reads by, for inputs
// that are not float32, and for an input whose pack is not `width` outside
// the operand the case reads float by float (a pack-4 input meeting a
// pack-8 one, or an unpacked tensor where elements are read): the loops
// would otherwise read past its end.
#pragma once

#include "nn/layers/eltwise/ElementKernels.h"

namespace vorn {

class Mat;
class RunOptions;

int broadcast_elements(ElementOp op, const Mat& a, const Mat& b, Mat& out, const RunOptions& opt,
                       const ElementKernels& kernels, int width);

}  // namespace vorn
