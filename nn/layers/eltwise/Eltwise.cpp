/*
 * Checks that the inputs agree in layout, then folds them from left to right into one output.
 * Inputs 0 and 1 are combined first; each later input is then combined with the output so far, one
 * parallel pass over the channels per input. A sum with coefficients goes through the weighted
 * loops, and everything else through a broadcasting walk of kind kNone. The generic class and the
 * CPU forms share fold and differ only in the level they pass, which decides the kernels and the
 * widest pack accepted.
 */
#include "nn/layers/eltwise/Eltwise.h"

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/eltwise/BroadcastLoops.h"
#include "nn/layers/eltwise/ElementKernelChoice.h"

namespace vorn {
namespace {

// Dimension counts outside 1 to 4 become 0, and fold then skips its float32 and kernel checks.
int dimensions_of(const Mat& m) { return m.ndims >= 1 && m.ndims <= 4 ? m.ndims : 0; }

// Strides are not compared, since the loops step through each input by its own channel_step.
bool same_layout(const Mat& x, const Mat& first) {
  return x.ndims == first.ndims && x.w == first.w && x.h == first.h && x.d == first.d && x.c == first.c &&
         x.pack_count == first.pack_count && x.elem_bytes == first.elem_bytes;
}

// One weighted step over every channel: out = x0 * k0 + x1 * k1 (first) or
// out = out + x1 * k1.
struct WeightedStep {
  const ElementKernels* kernels;
  float* out;
  size_t out_step;
  const float* x0;
  size_t x0_step;
  const float* x1;
  size_t x1_step;
  long elements;
  size_t width;
  float k0;
  float k1;
  bool first;
};

// Steps count elements, so the width turns them into float offsets: channel 2 with width 4 and a
// step of 100 starts 2 * 4 * 100 = 800 floats in.
void weighted_channel(int q, void* context) {
  const WeightedStep& s = *static_cast<const WeightedStep*>(context);
  const size_t at = static_cast<size_t>(q) * s.width;
  float* out = s.out + at * s.out_step;
  if (s.first)
    s.kernels->weighted_first(out, s.x0 + at * s.x0_step, s.x1 + at * s.x1_step, s.elements, s.k0, s.k1);
  else
    s.kernels->weighted_update(out, s.x1 + at * s.x1_step, s.elements, s.k1);
}

}  // namespace

Eltwise::Eltwise() : operation(kProduct) {
  single_io = false;
  can_run_in_place = false;
}

int Eltwise::load_param(const ParamDict& pd) {
  operation = pd.get_int(0, kProduct);
  coefficients = pd.get_array(1, Mat());
  // Codes run from 0 (product) to 2 (maximum), and fold relies on this range when it treats
  // whatever is neither product nor sum as maximum.
  if (operation < kProduct || operation > kMax) {
    diagnostic("Eltwise operation %d is not one of 0..2", operation);
    return kFailed;
  }
  return 0;
}

int Eltwise::fold(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt,
                  CpuLevel level) const {
  if (bottoms.size() < 2 || tops.empty()) {
    diagnostic("Eltwise needs at least two inputs and one output, not %zu and %zu", bottoms.size(), tops.size());
    return kFailed;
  }
  const Mat& first = bottoms[0];
  const int width = first.pack_count;
  if (dimensions_of(first) != 0 && first.elem_bytes != 4u * static_cast<size_t>(width)) {
    diagnostic("Eltwise takes float32 blobs, not %zu-byte elements packed by %d", first.elem_bytes, width);
    return kFailed;
  }
  // One layout for all inputs lets the extents of input 0 bound the reads from each of them.
  for (size_t i = 1; i < bottoms.size(); ++i) {
    const Mat& x = bottoms[i];
    if (same_layout(x, first)) continue;
    diagnostic(
        "Eltwise input %zu is %d-dimensional (w %d, h %d, d %d, c %d) packed by %d, input 0 %d-dimensional "
        "(w %d, h %d, d %d, c %d) packed by %d",
        i, x.ndims, x.w, x.h, x.d, x.c, x.pack_count, first.ndims, first.w, first.h, first.d, first.c, width);
    return kFailed;
  }
  // Coefficients matter only for a sum; products and maxima ignore them, and an empty array
  // selects the plain sum.
  const bool weighted = operation == kSum && coefficients.w != 0;
  if (weighted && (coefficients.ndims != 1 || coefficients.elem_bytes != 4 || coefficients.pack_count != 1 ||
                   static_cast<size_t>(coefficients.w) < bottoms.size())) {
    diagnostic("Eltwise has %d coefficients for %zu inputs", coefficients.w, bottoms.size());
    return kFailed;
  }
  ElementKernels kernels;
  if (dimensions_of(first) != 0 && !element_kernels_for(level, width, kernels)) {
    diagnostic("Eltwise takes blobs packed by at most %d here, not by %d", widest_element_pack(level), width);
    return kFailed;
  }

  Mat& out = tops[0];
  out.create_like(first, opt.tensor_allocator);
  if (out.is_empty()) return kEmptyTensor;

  // Elements in one channel: a three-dimensional blob with w 10 and h 6 has 60, and d counts only
  // with four dimensions. Below three dimensions the whole blob is a single channel.
  const long elements =
      static_cast<long>(first.w) * (first.ndims >= 2 ? first.h : 1) * (first.ndims == 4 ? first.d : 1);
  const int channels = first.ndims >= 3 ? first.c : 1;
  float* o = static_cast<float*>(out.data);
  auto input = [&](size_t i) {
    return OperandStart{static_cast<const float*>(bottoms[i].data), bottoms[i].channel_step};
  };
  const long channel_floats = elements * width;
  if (weighted) {
    const float* k = static_cast<const float*>(coefficients.data);
    // The first pass writes the output from inputs 0 and 1 without reading it, so the new blob
    // needs no clearing.
    WeightedStep step{&kernels,
                      o,
                      out.channel_step,
                      input(0).base,
                      input(0).stride,
                      input(1).base,
                      input(1).stride,
                      elements,
                      static_cast<size_t>(width),
                      k[0],
                      k[1],
                      true};
    parallel_for(channels, opt.thread_count, channel_floats, weighted_channel, &step);
    // From here x0 and k0 go unread: the output holds the running sum, and each pass adds one
    // input times its coefficient. The step is shared by pointer, so a pass has to be finished
    // before the fields change.
    step.first = false;
    for (size_t i = 2; i < bottoms.size(); ++i) {
      step.x1 = input(i).base;
      step.x1_step = input(i).stride;
      step.k1 = k[i];
      parallel_for(channels, opt.thread_count, channel_floats, weighted_channel, &step);
    }
    return 0;
  }
  const ElementOp op = operation == kProduct ? ElementOp::kMul : operation == kSum ? ElementOp::kAdd : ElementOp::kMax;
  const ChannelWalk walk = kernels.walk[static_cast<int>(op)];
  const OutputWalk whole{o, out.channel_step, channels, 1, elements, true};
  run_case_walk(CaseWalk{Broadcast::kNone, whole, input(0), input(1)}, width, walk, opt.thread_count);
  // The output doubles as the left operand. That works in place because kNone reads element i of
  // both operands before it writes element i. As left operand it also holds the earlier values,
  // which decides the result of a maximum on NaN or equal values.
  const OperandStart so_far{o, out.channel_step};
  for (size_t i = 2; i < bottoms.size(); ++i)
    run_case_walk(CaseWalk{Broadcast::kNone, whole, so_far, input(i)}, width, walk, opt.thread_count);
  return 0;
}

int Eltwise::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  return fold(bottoms, tops, opt, CpuLevel::base);
}

template <CpuLevel L>
int LayerForm<Eltwise, L>::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                         const RunOptions& opt) const {
  return fold(bottoms, tops, opt, L);
}

VORN_DEFINE_LAYER_CLASSES(Eltwise, cpu_forms);

}  // namespace vorn
