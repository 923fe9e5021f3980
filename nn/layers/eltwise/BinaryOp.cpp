/*
 * Runs one of nine element-wise operations, either on two blobs or on one blob and a constant. The
 * generic class and each CPU form enter through the forward methods, which add nothing but their
 * CPU level and pass on to `combine` or `combine_with_scalar`. Two blobs go through
 * broadcast_elements, which works out the shapes; a constant needs no shape matching, so its walk
 * is built here and run directly. In both modes the reversed codes are served by swapping the
 * operands, so the kernels need no operation of their own for them.
 */
#include "nn/layers/eltwise/BinaryOp.h"

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/eltwise/Broadcast.h"
#include "nn/layers/eltwise/BroadcastLoops.h"
#include "nn/layers/eltwise/ElementKernelChoice.h"

namespace vorn {
namespace {

// The kernels' operation of a code: codes 7 and 8 run subtraction and
// division with the operands exchanged.
ElementOp element_op_of(int code) {
  if (code == BinaryOp::kReverseSub) return ElementOp::kSub;
  if (code == BinaryOp::kReverseDiv) return ElementOp::kDiv;
  // The cast requires ElementOp to number its operations as codes 0 to 6 do; renumbering either
  // enum alone would silently run another operation.
  return static_cast<ElementOp>(code);
}

bool reversed(int code) { return code == BinaryOp::kReverseSub || code == BinaryOp::kReverseDiv; }

// 8 when either input is packed by 8 (AVX and AVX2 forms), else 4 when
// either is packed by 4 (every form), else 1.
int two_input_width(const Mat& a, const Mat& b, CpuLevel level) {
  // An input packed wider than the level allows does not raise the width. A blob packed by 8 where
  // the widest pack is 4 gives 4 or 1, and broadcasting then refuses it.
  const int widest = widest_element_pack(level);
  if (widest >= 8 && (a.pack_count == 8 || b.pack_count == 8)) return 8;
  if (widest >= 4 && (a.pack_count == 4 || b.pack_count == 4)) return 4;
  return 1;
}

}  // namespace

// The layer starts as a two-input one that writes to a separate output; load_param switches both
// flags for scalar mode.
BinaryOp::BinaryOp() : operation(kAdd), scalar_mode(0), scalar_value(0.f) {
  single_io = false;
  can_run_in_place = false;
}

int BinaryOp::load_param(const ParamDict& pd) {
  operation = pd.get_int(0, kAdd);
  scalar_mode = pd.get_int(1, 0);
  scalar_value = pd.get_float(2, 0.f);
  // The code later indexes the kernel table, so one out of range has to be stopped here.
  if (operation < kAdd || operation > kReverseDiv) {
    diagnostic("BinaryOp operation %d is not one of 0..8", operation);
    return kFailed;
  }
  if (scalar_mode != 0) {
    single_io = true;
    can_run_in_place = true;
  }
  return 0;
}

int BinaryOp::combine(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt,
                      CpuLevel level) const {
  if (bottoms.size() < 2 || tops.empty()) {
    diagnostic("BinaryOp needs two inputs and one output, not %zu and %zu", bottoms.size(), tops.size());
    return kFailed;
  }
  // With code 7, a = 3 and b = 10 the operands are exchanged and kSub computes 10 - 3 = 7, which
  // is b - a. From here on `a` means the left operand, so broadcasting messages that name a refer
  // to bottoms[1] for codes 7 and 8.
  const bool exchange = reversed(operation);
  const Mat& a = exchange ? bottoms[1] : bottoms[0];
  const Mat& b = exchange ? bottoms[0] : bottoms[1];
  const int width = two_input_width(a, b, level);
  ElementKernels kernels;
  if (!element_kernels_for(level, width, kernels)) return kFailed;  // widths come from the level
  return broadcast_elements(element_op_of(operation), a, b, tops[0], opt, kernels, width);
}

int BinaryOp::combine_with_scalar(Mat& blob, const RunOptions& opt, CpuLevel level) const {
  // A blob without elements is left as it is and counts as success.
  if (blob.ndims < 1 || blob.ndims > 4 || blob.is_empty()) return 0;
  const int width = blob.pack_count;
  if (blob.elem_bytes != 4u * static_cast<size_t>(width)) {
    diagnostic("BinaryOp takes float32 blobs, not %zu-byte elements packed by %d", blob.elem_bytes, width);
    return kFailed;
  }
  ElementKernels kernels;
  if (!element_kernels_for(level, width, kernels)) {
    diagnostic("BinaryOp takes blobs packed by at most %d here, not by %d", widest_element_pack(level), width);
    return kFailed;
  }
  // The constant fills every lane of one element, as a packed kernel reads a whole element at a
  // time. The array has room for 8 lanes, the widest pack the forms take.
  float value[8];
  for (int l = 0; l < width; ++l) value[l] = scalar_value;
  float* data = static_cast<float*>(blob.data);
  // Elements per channel, without the alignment gap: a 4-D blob with w 5, h 4 and d 3 has 60.
  // Blobs of one or two dimensions count as a single channel.
  const long elements = static_cast<long>(blob.w) * (blob.ndims >= 2 ? blob.h : 1) * (blob.ndims == 4 ? blob.d : 1);
  const int channels = blob.ndims >= 3 ? blob.c : 1;
  const OutputWalk out{data, blob.channel_step, channels, 1, elements, true};
  // The operand starts where the output does and moves by the same step, so each result overwrites
  // the element it came from.
  const OperandStart each_channel{data, blob.channel_step};
  const OperandStart constant{value, 0};
  // The side of the constant matters for subtraction, division and power. Code 8 with scalar 1
  // puts it on the left, so an element 4 becomes 1 / 4 = 0.25.
  const CaseWalk walk = reversed(operation) ? CaseWalk{Broadcast::kValueLeft, out, constant, each_channel}
                                            : CaseWalk{Broadcast::kValueRight, out, each_channel, constant};
  run_case_walk(walk, width, kernels.walk[static_cast<int>(element_op_of(operation))], opt.thread_count);
  return 0;
}

int BinaryOp::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  return combine(bottoms, tops, opt, CpuLevel::base);
}

int BinaryOp::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return combine_with_scalar(blob, opt, CpuLevel::base);
}

template <CpuLevel L>
int LayerForm<BinaryOp, L>::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                          const RunOptions& opt) const {
  return combine(bottoms, tops, opt, L);
}

template <CpuLevel L>
int LayerForm<BinaryOp, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return combine_with_scalar(blob, opt, L);
}

VORN_DEFINE_LAYER_CLASSES(BinaryOp, cpu_forms);

}  // namespace vorn
