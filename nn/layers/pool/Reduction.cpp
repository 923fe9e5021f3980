/*
 * Folds a tensor's floats along the selected dimensions, then applies an optional last step to the
 * result. forward validates the input, turns the axis list into three flags and picks a step type,
 * which reduce takes as its template argument. reduce makes the output first and then takes one
 * branch per combination of flags. Where rows or channels would share an output element, it either
 * folds them into scratch in parallel and combines those partials in order, or runs the whole fold
 * on the calling thread. finish runs last, because the mean, root and logarithm are defined on the
 * complete sum.
 */
#include "nn/layers/pool/Reduction.h"

#include <cfloat>
#include <cmath>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// An operation's element step (fold one input value into an accumulator),
// combine step (fold a partial result into the output) and initial value.
struct SumStep {
  static float init() { return 0.f; }
  static float step(float acc, float x) { return acc + x; }
  static float combine(float a, float b) { return a + b; }
};
// Inherits init and combine, so partial results are added as they stand; the element transform in
// step must touch raw input values once. The square and exponential sums rely on the same split:
// combining the partials 9 and 16 of a square sum gives 25, not 9 + 256.
struct AbsSumStep : SumStep {
  static float step(float acc, float x) { return acc + std::fabs(x); }
};
struct SquareSumStep : SumStep {
  static float step(float acc, float x) { return acc + x * x; }
};
// In double, rounded back to float32 after every element, without a shift
// by the maximum: an element above about 88.7 makes the sum infinite.
struct ExpSumStep : SumStep {
  static float step(float acc, float x) {
    return static_cast<float>(std::exp(static_cast<double>(x)) + static_cast<double>(acc));
  }
};
struct MaxStep {
  static float init() { return -FLT_MAX; }
  // A NaN element compares false and leaves acc unchanged, so NaN inputs are passed over here, and
  // likewise in the minimum.
  static float step(float acc, float x) { return x > acc ? x : acc; }
  static float combine(float a, float b) { return step(a, b); }
};
struct MinStep {
  static float init() { return FLT_MAX; }
  static float step(float acc, float x) { return x < acc ? x : acc; }
  static float combine(float a, float b) { return step(a, b); }
};
struct ProductStep {
  static float init() { return 1.f; }
  static float step(float acc, float x) { return acc * x; }
  static float combine(float a, float b) { return a * b; }
};

// Which dimensions fold.
struct Folded {
  bool w;
  bool h;
  bool c;
};

// Strictly left to right, which fixes the rounding of float sums; n of 0 returns the operation's
// initial value.
template <class Op>
float fold(const float* p, size_t n) {
  float acc = Op::init();
  for (size_t i = 0; i < n; ++i) acc = Op::step(acc, p[i]);
  return acc;
}

float* floats(const Mat& m) { return static_cast<float*>(m.data); }
// Channels are reached through channel_data because channel_step may exceed w * h, so they need
// not lie back to back.
const float* channel_in(const Mat& m, int q) { return reinterpret_cast<const float*>(m.channel_data(q)); }

// Every element of the storage, channel padding included.
void fill(Mat& m, float value) {
  float* p = floats(m);
  const size_t n = static_cast<size_t>(m.c) * m.channel_step;
  for (size_t i = 0; i < n; ++i) p[i] = value;
}

// Makes the output in its shape (see the layer's table). 0 or kEmptyTensor.
int make_output(const Mat& in, Mat& top, Folded f, bool keep, const RunOptions& opt) {
  const size_t bytes = in.elem_bytes;
  Allocator* alloc = opt.tensor_allocator;
  if (in.ndims == 1) {
    top.create(1, bytes, alloc);
  } else if (in.ndims == 2) {
    const int w = f.w ? 1 : in.w;
    const int h = f.h ? 1 : in.h;
    if (keep)
      top.create(w, h, bytes, alloc);
    else if (f.w && f.h)
      top.create(1, bytes, alloc);
    else
      top.create(f.w ? in.h : in.w, bytes, alloc);
  } else {
    const int w = f.w ? 1 : in.w;
    const int h = f.h ? 1 : in.h;
    const int c = f.c ? 1 : in.c;
    if (keep) {
      top.create(w, h, c, bytes, alloc);
    } else {
      // The kept extents in their order, packed into the fewest dimensions.
      int kept[3];
      // At most two extents remain, since forward refuses a selection that folds nothing. Folding
      // h of a 7 x 3 x 5 input (w, h, c) keeps {7, 5}: a 2-D output 7 wide with one row per input
      // channel, which is the layout out_row expects.
      int count = 0;
      if (!f.w) kept[count++] = in.w;
      if (!f.h) kept[count++] = in.h;
      if (!f.c) kept[count++] = in.c;
      if (count == 0)
        top.create(1, bytes, alloc);
      else if (count == 1)
        top.create(kept[0], bytes, alloc);
      else
        top.create(kept[0], kept[1], bytes, alloc);
    }
  }
  return top.is_empty() ? kEmptyTensor : 0;
}

// Precondition: f selects at least one dimension the input has, and the elements are 4-byte
// floats. step takes raw input values, combine takes partial results; swapping them would
// transform values twice or not at all.
template <class Op>
int reduce(const Mat& in, Mat& top, Folded f, bool keep, const RunOptions& opt) {
  if (const int made = make_output(in, top, f, keep, opt); made != 0) return made;
  const int threads = opt.thread_count;
  Allocator* scratch_alloc = opt.scratch_allocator;
  float* out = floats(top);
  const int w = in.w;
  const int h = in.h;
  const int c = in.c;

  if (in.ndims == 1) {
    out[0] = fold<Op>(floats(in), static_cast<size_t>(w));
    return 0;
  }

  if (in.ndims == 2) {
    const float* data = floats(in);
    if (f.w && f.h) {
      // One partial per row, so the parallel rows write separate elements; the loop after
      // parallel_run then combines them in row order, whichever thread finished first.
      Mat scratch(h, in.elem_bytes, scratch_alloc);
      if (scratch.is_empty()) return kEmptyTensor;
      float* partial = floats(scratch);
      auto row = [&](int y) { partial[y] = fold<Op>(data + static_cast<size_t>(y) * w, w); };
      parallel_run(h, threads, row);
      float acc = Op::init();
      for (int y = 0; y < h; ++y) acc = Op::combine(acc, partial[y]);
      out[0] = acc;
    } else if (f.w) {
      // Row y alone feeds out[y], so no scratch or combining is needed. The kept shape (1 x h) and
      // the 1-D shape (h) are indexed alike.
      auto row = [&](int y) { out[y] = fold<Op>(data + static_cast<size_t>(y) * w, w); };
      parallel_run(h, threads, row);
    } else {
      // The output itself is the accumulator and must start at the initial value. All rows add
      // into the same out[x], so this stays on one thread.
      fill(top, Op::init());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[x] = Op::step(out[x], data[static_cast<size_t>(y) * w + x]);
    }
    return 0;
  }

  const size_t plane = static_cast<size_t>(w) * h;
  // Row q of the 2-D output, or channel q of the 3-D one, where c is kept
  // beside h or w.
  auto out_row = [&](int q) {
    // With keep the rows are separate channels, spaced by channel_step; without it they are
    // adjacent rows of top.w floats.
    return keep ? reinterpret_cast<float*>(top.channel_data(q)) : out + static_cast<size_t>(q) * top.w;
  };
  if (f.w && f.h && f.c) {
    Mat scratch(c, in.elem_bytes, scratch_alloc);
    if (scratch.is_empty()) return kEmptyTensor;
    float* partial = floats(scratch);
    auto channel = [&](int q) { partial[q] = fold<Op>(channel_in(in, q), plane); };
    parallel_run(c, threads, channel);
    float acc = Op::init();
    for (int q = 0; q < c; ++q) acc = Op::combine(acc, partial[q]);
    out[0] = acc;
  } else if (f.w && f.h) {
    // Element q of the 1-D (c) output, or channel q of the (1, 1, c) one.
    auto channel = [&](int q) {
      // The kept (1, 1, c) shape has its values one channel_step apart, so out + q would address
      // the wrong element there.
      float* o = keep ? reinterpret_cast<float*>(top.channel_data(q)) : out + q;
      *o = fold<Op>(channel_in(in, q), plane);
    };
    parallel_run(c, threads, channel);
  } else if (f.w && f.c) {
    // Each output row y gathers from all channels, so channel q first writes its h row results to
    // its own scratch channel. For w, h, c of 7, 3, 5 that is 5 channels of 3 partials, combined
    // into 3 outputs.
    Mat scratch(1, h, c, in.elem_bytes, scratch_alloc);
    if (scratch.is_empty()) return kEmptyTensor;
    fill(scratch, Op::init());
    auto channel = [&](int q) {
      float* partial = reinterpret_cast<float*>(scratch.channel_data(q));
      for (int y = 0; y < h; ++y) partial[y] = fold<Op>(channel_in(in, q) + static_cast<size_t>(y) * w, w);
    };
    parallel_run(c, threads, channel);
    fill(top, Op::init());
    for (int q = 0; q < c; ++q) {
      const float* partial = reinterpret_cast<const float*>(scratch.channel_data(q));
      for (int y = 0; y < h; ++y) out[y] = Op::combine(partial[y], out[y]);
    }
  } else if (f.w) {
    auto channel = [&](int q) {
      float* o = out_row(q);
      for (int y = 0; y < h; ++y) o[y] = fold<Op>(channel_in(in, q) + static_cast<size_t>(y) * w, w);
    };
    parallel_run(c, threads, channel);
  } else if (f.h && f.c) {
    Mat scratch(w, 1, c, in.elem_bytes, scratch_alloc);
    if (scratch.is_empty()) return kEmptyTensor;
    // Needed because the loop below accumulates into partial[x] with step rather than assigning
    // it.
    fill(scratch, Op::init());
    auto channel = [&](int q) {
      float* partial = reinterpret_cast<float*>(scratch.channel_data(q));
      const float* p = channel_in(in, q);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) partial[x] = Op::step(partial[x], p[static_cast<size_t>(y) * w + x]);
    };
    parallel_run(c, threads, channel);
    fill(top, Op::init());
    for (int q = 0; q < c; ++q) {
      const float* partial = reinterpret_cast<const float*>(scratch.channel_data(q));
      for (int x = 0; x < w; ++x) out[x] = Op::combine(partial[x], out[x]);
    }
  } else if (f.h) {
    // Done before the parallel part: channel q then accumulates into its own output row, and no
    // two channels share an element.
    fill(top, Op::init());
    auto channel = [&](int q) {
      float* o = out_row(q);
      const float* p = channel_in(in, q);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) o[x] = Op::step(o[x], p[static_cast<size_t>(y) * w + x]);
    };
    parallel_run(c, threads, channel);
  } else {
    // Only c folds: every channel feeds the same w x h values, so channels are taken in order on
    // one thread. Raw input goes straight into the output, hence step and not combine.
    fill(top, Op::init());
    for (int q = 0; q < c; ++q) {
      const float* p = channel_in(in, q);
      for (size_t i = 0; i < plane; ++i) out[i] = Op::step(out[i], p[i]);
    }
  }
  return 0;
}

enum class Final { scale, log, sqrt };

// x * factor, ln(x) * factor or sqrt(x) * factor on every value of the
// output (not its channel padding).
void finish(Mat& top, Final kind, float factor, const RunOptions& opt) {
  const size_t plane = static_cast<size_t>(top.w) * top.h * top.d;
  auto channel = [&](int q) {
    float* p = reinterpret_cast<float*>(top.channel_data(q));
    for (size_t i = 0; i < plane; ++i) {
      if (kind == Final::scale)
        p[i] = p[i] * factor;
      else if (kind == Final::log)
        p[i] = std::log(p[i]) * factor;
      else
        p[i] = std::sqrt(p[i]) * factor;
    }
  };
  parallel_run(top.c, opt.thread_count, channel);
}

}  // namespace

Reduction::Reduction() : operation(0), reduce_all(1), coefficient(1.f), keep_dims(0) { single_io = true; }

// Accepts any values; the operation and the axes are checked in forward, where the axes can be
// resolved against the input's dimension count.
int Reduction::load_param(const ParamDict& pd) {
  operation = pd.get_int(0, 0);
  reduce_all = pd.get_int(1, 1);
  coefficient = pd.get_float(2, 1.f);
  axes = pd.get_array(3, Mat());
  keep_dims = pd.get_int(4, 0);
  return 0;
}

int Reduction::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  // This check must precede the cast to ReductionOp below, so that the first switch has a case for
  // any value reaching it.
  if (operation < 0 || operation > 10) {
    diagnostic("Reduction operation %d is not one of 0 to 10", operation);
    return kFailed;
  }
  const int ndims = bottom.ndims;
  if (ndims < 1 || ndims > 3) {
    diagnostic("Reduction takes an unpacked input of 1 to 3 dimensions, not %d dimensions packed by %d", ndims,
               bottom.pack_count);
    return kFailed;
  }
  // Every loop below, the output and the scratch tensors read and write
  // whole floats: any other element (int8, float16, a packed group) would be
  // read past its end and written past the tensors made in its size.
  if (bottom.elem_bytes != sizeof(float) || bottom.pack_count != 1) {
    diagnostic("Reduction takes unpacked float32 values, not %zu-byte elements packed by %d", bottom.elem_bytes,
               bottom.pack_count);
    return kFailed;
  }
  Folded f{true, true, true};
  if (reduce_all == 0) {
    bool slot[3] = {false, false, false};
    const int* values = static_cast<const int*>(axes.data);
    // With reduce_all off and no axes the count is 0, so a 2-D or 3-D input ends at the refusal
    // below, while a 1-D one is still folded.
    const int count = values != nullptr ? axes.w : 0;
    for (int i = 0; i < count; ++i) {
      // For a 3-D input -1 resolves to 2, the width; for a 2-D input it resolves to 1, also the
      // width.
      const int resolved = values[i] < 0 ? values[i] + ndims : values[i];
      // The upper bound is 2 whatever ndims is. Axis 2 of a 2-D input therefore passes, but sets a
      // slot that the 2-D mapping does not read.
      if (resolved < 0 || resolved > 2) {
        diagnostic("Reduction axis %d of a %d-dimensional input resolves to %d, outside 0 to 2", values[i], ndims,
                   resolved);
        return kFailed;
      }
      // Setting a flag makes duplicates harmless: 2 and -1 on a 3-D input select w once.
      slot[resolved] = true;
    }
    if (ndims == 1)
      f = {true, false, false};
    else if (ndims == 2)
      f = {slot[1], slot[0], false};
    else
      f = {slot[2], slot[1], slot[0]};
  }
  // reduce_all leaves all three flags set, so the dimensions the input lacks are cleared here.
  if (ndims == 1) f = {true, false, false};
  if (ndims == 2) f.c = false;
  if (!f.w && !f.h && !f.c) {
    diagnostic("Reduction selects none of the %d dimensions of its input", ndims);
    return kFailed;
  }

  const bool keep = keep_dims != 0;
  const auto op = static_cast<ReductionOp>(operation);
  int result = 0;
  switch (op) {
    case ReductionOp::sum:
    case ReductionOp::mean:
    case ReductionOp::log_sum: result = reduce<SumStep>(bottom, top, f, keep, opt); break;
    case ReductionOp::sum_of_abs:
    case ReductionOp::l1_norm: result = reduce<AbsSumStep>(bottom, top, f, keep, opt); break;
    case ReductionOp::sum_of_squares:
    case ReductionOp::l2_norm: result = reduce<SquareSumStep>(bottom, top, f, keep, opt); break;
    case ReductionOp::max: result = reduce<MaxStep>(bottom, top, f, keep, opt); break;
    case ReductionOp::min: result = reduce<MinStep>(bottom, top, f, keep, opt); break;
    case ReductionOp::product: result = reduce<ProductStep>(bottom, top, f, keep, opt); break;
    case ReductionOp::log_sum_exp: result = reduce<ExpSumStep>(bottom, top, f, keep, opt); break;
  }
  // A failed scratch tensor leaves the output made but not folded, so finish must not run on it.
  if (result != 0) return result;

  switch (op) {
    case ReductionOp::mean: {
      // Multiplied as long long so large extents do not overflow int. Folding w and h of a 4 x 3 x
      // 2 input with coefficient 1 gives 12, and each channel's sum is multiplied by 1 / 12.
      long long count = 1;
      if (f.w) count *= bottom.w;
      if (f.h) count *= bottom.h;
      if (f.c) count *= bottom.c;
      finish(top, Final::scale, coefficient / static_cast<float>(count), opt);
      break;
    }
    // The sum of absolute values is already the result; coefficient is not applied to the norms or
    // the logarithms.
    case ReductionOp::l1_norm: break;
    case ReductionOp::l2_norm: finish(top, Final::sqrt, 1.f, opt); break;
    case ReductionOp::log_sum:
    case ReductionOp::log_sum_exp: finish(top, Final::log, 1.f, opt); break;
    default:
      if (std::fabs(coefficient - 1.f) > FLT_EPSILON) finish(top, Final::scale, coefficient, opt);
      break;
  }
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Reduction, generic);

}  // namespace vorn
