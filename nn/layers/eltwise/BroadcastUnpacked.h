// Two-input broadcasting of unpacked float32 tensors: `broadcast_unpacked`
// picks the case of a's and b's shapes, makes `out` in the case's shape and
// fills it with op(a, b). One instance per element operation
// (ElementOperations.h).
//
// 0 on success; kEmptyTensor when the output is empty after its creation;
// kFailed, with a message naming the case and `out` released, for a pair no
// case handles, for extents that break what the case reads by (a malformed
// model would otherwise read past an operand), and for inputs that are not
// unpacked float32.
#pragma once

namespace vorn {

class Mat;
class RunOptions;

template <class Op>
int broadcast_unpacked(const Mat& a, const Mat& b, Mat& out, const RunOptions& opt);

}  // namespace vorn
