/*
 * Converts int32 blobs to int8 through one shared routine, which the generic form and each CPU
 * form call with their own level. It checks the blob and the weights, makes the output, then takes
 * one of two routes: blobs packed by 4 or 8 go to vector kernels described by a QuantRun, the rest
 * to scalar loops picked from a table. One-dimensional blobs are cut into slices, rows and
 * channels are handled one unit at a time, and both are spread over threads. The parameters must
 * be loaded before the weights, since the counts say how many values to read.
 */
#include "nn/layers/quant/Requantize.h"

#include <cmath>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/quant/QuantBlob.h"
#include "nn/layers/quant/QuantPasses.h"

namespace vorn {

namespace {

// The scalar path's activation, with the hard-swish bounds worked out once
// per call.
struct ScalarActivation {
  int code = 0;
  float arg0 = 0.f;
  float arg1 = 0.f;
  float lower = 0.f;
  float upper = 0.f;
};

// The SSE2 rule (and the generic form's): lower = -((1/alpha)*beta); the
// AVX and AVX2 forms': lower = (-beta)/alpha, a true division. Both:
// upper = 1/alpha + lower.
ScalarActivation scalar_activation(const Requantize& layer, CpuLevel level) {
  ScalarActivation a;
  a.code = layer.activation_kind;
  const float* args = static_cast<const float*>(layer.activation_args.data);
  // Arguments that were not given stay 0, so the codes that take none never touch the array.
  const int count = layer.activation_args.is_empty() ? 0 : layer.activation_args.w;
  if (count >= 1) a.arg0 = args[0];
  if (count >= 2) a.arg1 = args[1];
  // With alpha 0.2 and beta 0.5 the inverse is 5, lower is -2.5 and upper is 2.5. The two forms of
  // lower round differently, so changing one for the other can move a value that lies right at the
  // bound.
  if (a.code == 6) {
    const float inverse = 1.f / a.arg0;
    a.lower = level == CpuLevel::avx || level == CpuLevel::avx2 ? (-a.arg1) / a.arg0 : -(inverse * a.arg1);
    a.upper = inverse + a.lower;
  }
  return a;
}

float activate_scalar(float v, const ScalarActivation& a) {
  switch (a.code) {
    // fmax returns its other operand when one is NaN, so a NaN becomes 0 here.
    case 1: return static_cast<float>(std::fmax(static_cast<double>(v), 0.0));
    case 2: return v > 0.f ? v : v * a.arg0;
    case 3: {
      // The maximum is applied last, so it wins if the bounds are crossed. With bounds 0 and 6,
      // 7.5 passes the first step unchanged and then becomes 6.
      const float raised = a.arg0 < v ? v : a.arg0;  // a NaN v gives the lower bound
      return raised < a.arg1 ? raised : a.arg1;
    }
    case 4: return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(v))));
    case 5: {
      const double d = static_cast<double>(v);
      // Computed in double: for a large input exp overflows to infinity, tanh then gives 1 and the
      // result is the input itself.
      return static_cast<float>(d * std::tanh(std::log(std::exp(d) + 1.0)));
    }
    case 6:
      if (v < a.lower) return 0.f;
      if (v > a.upper) return v;
      // The ramp meets its neighbours at both bounds: with alpha 0.2 and beta 0.5, 2.5 gives 2.5 *
      // (0.5 + 0.5) = 2.5, and -2.5 gives 0. A NaN fails both comparisons above and stays NaN
      // through this product.
      return v * (a.arg0 * v + a.arg1);
    default: return v;
  }
}

// The scalar loop over n values, one member per weight shape: a fixed
// weight is its pointer's first value, an advancing one value i for value i.
template <int ScaleIn, int ScaleOut, int Bias>
void requantize_values(const int* in, signed char* out, long n, const float* scale_in, const float* scale_out,
                       const float* bias, const ScalarActivation& act) {
  for (long i = 0; i < n; ++i) {
    const float si = ScaleIn == kWeightAdvancing ? scale_in[i] : scale_in[0];
    const float so = ScaleOut == kWeightAdvancing ? scale_out[i] : scale_out[0];
    // An int32 beyond 2^24 in magnitude may already be rounded by the conversion to float. Worked
    // example: 100 with input scale 0.5 and bias -10 gives 40, which ReLU keeps, and output scale
    // 2 makes it 80; with output scale 4 the 160 saturates to 127.
    float v = static_cast<float>(in[i]) * si;
    // The test is made at compile time, so the loop without a bias never reads the pointer and
    // callers may pass null.
    if constexpr (Bias != kWeightAbsent) v = v + (Bias == kWeightAdvancing ? bias[i] : bias[0]);
    out[i] = float_to_int8(activate_scalar(v, act) * so);
  }
}

using ScalarLoop = void (*)(const int*, signed char*, long, const float*, const float*, const float*,
                            const ScalarActivation&);

// Fills the three bias variants for one pair of scale shapes; the weight constants serve both as
// template arguments and as table indices.
template <int I, int O>
constexpr void fill_scalar_biases(ScalarLoop (&row)[3]) {
  row[kWeightAbsent] = requantize_values<I, O, kWeightAbsent>;
  row[kWeightFixed] = requantize_values<I, O, kWeightFixed>;
  row[kWeightAdvancing] = requantize_values<I, O, kWeightAdvancing>;
}

// Turns weight shapes known only at run time into loops specialised at compile time, so the shape
// is not tested for each value. Indexed by input scale, output scale, then bias. Entries for an
// absent scale stay null, as a scale array must hold at least one value: load_model refuses an
// empty one.
struct ScalarLoops {
  ScalarLoop by_shape[3][3][3] = {};
  constexpr ScalarLoops() {
    fill_scalar_biases<kWeightFixed, kWeightFixed>(by_shape[kWeightFixed][kWeightFixed]);
    fill_scalar_biases<kWeightFixed, kWeightAdvancing>(by_shape[kWeightFixed][kWeightAdvancing]);
    fill_scalar_biases<kWeightAdvancing, kWeightFixed>(by_shape[kWeightAdvancing][kWeightFixed]);
    fill_scalar_biases<kWeightAdvancing, kWeightAdvancing>(by_shape[kWeightAdvancing][kWeightAdvancing]);
  }
};
constexpr ScalarLoops kScalarLoops;

const float* floats_of(const Mat& m) { return static_cast<const float*>(m.data); }

// The weights' first value for outer index k: the one value of a count-1
// array, else value k.
const float* weight_at(const Mat& values, int count, long k) {
  return count == 1 ? floats_of(values) : floats_of(values) + k;
}

}  // namespace

Requantize::Requantize() : input_scale_count(1), output_scale_count(1), bias_count(0), activation_kind(0) {
  single_io = true;
  // The output has one byte per value where the input has four, so it needs a blob of its own.
  can_run_in_place = false;
}

int Requantize::load_param(const ParamDict& pd) {
  input_scale_count = pd.get_int(0, 1);
  output_scale_count = pd.get_int(1, 1);
  bias_count = pd.get_int(2, 0);
  activation_kind = pd.get_int(3, 0);
  activation_args = pd.get_array(4, Mat());
  // Only a shortage is refused: a clip given one argument fails, while surplus arguments are
  // accepted and ignored.
  const int needed = activation_kind == 2 ? 1 : (activation_kind == 3 || activation_kind == 6) ? 2 : 0;
  const int given = activation_args.is_empty() ? 0 : activation_args.w;
  if (given < needed) {
    diagnostic("Requantize activation %d takes %d arguments, not %d", activation_kind, needed, given);
    return kFailed;
  }
  return 0;
}

int Requantize::load_model(const ModelBin& mb) {
  // The three reads follow the order in which the model stores the arrays, so they cannot be
  // swapped.
  input_scale_values = mb.load_1d(input_scale_count, ModelBin::kRawFloat32);
  if (input_scale_values.is_empty()) return kEmptyTensor;
  output_scale_values = mb.load_1d(output_scale_count, ModelBin::kRawFloat32);
  if (output_scale_values.is_empty()) return kEmptyTensor;
  if (bias_count != 0) {
    bias_values = mb.load_1d(bias_count, ModelBin::kRawFloat32);
    if (bias_values.is_empty()) return kEmptyTensor;
  }
  return 0;
}

int Requantize::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return requantize(bottom, top, opt, CpuLevel::base);
}

int Requantize::requantize(const Mat& bottom, Mat& top, const RunOptions& opt, CpuLevel level) const {
  if (!check_quant_input("Requantize", "int32 values", bottom)) return kFailed;
  // The loops below index per-index weights without a bounds check and rely on these tests, which
  // also come before the output is created.
  if (!check_weight_covers("Requantize", "input scales", input_scale_count, input_scale_values, bottom) ||
      !check_weight_covers("Requantize", "output scales", output_scale_count, output_scale_values, bottom) ||
      (bias_count != 0 && !check_weight_covers("Requantize", "bias values", bias_count, bias_values, bottom)))
    return kFailed;

  const QuantBlob in(bottom);
  // The base level ignores the blob's packing and so always ends in the scalar loops.
  const int pack = level == CpuLevel::base ? 1 : bottom.pack_count;
  const int si_mode = weight_mode(input_scale_count);
  const int so_mode = weight_mode(output_scale_count);
  const int bias_mode = weight_mode(bias_count);
  // Within a row or channel each weight is constant, even when there is one per index, so those
  // kernels only need to know whether there is a bias, not whether it advances.
  const int row_bias = bias_count != 0 ? 1 : 0;

  QuantRun run;
  run.activation = activation_kind;
  if (!activation_args.is_empty()) {
    run.arg0 = floats_of(activation_args)[0];
    // Leaky ReLU may come with a single argument, so the second is read only if present.
    if (activation_args.w >= 2) run.arg1 = floats_of(activation_args)[1];
  }
  // The weights of a run for outer index `first`, `lanes` of them.
  auto set_fixed = [&](QuantRun& r, long first, int lanes) {
    fill_lanes(r.fixed_scale_in, input_scale_values, input_scale_count, first, lanes);
    fill_lanes(r.fixed_scale_out, output_scale_values, output_scale_count, first, lanes);
    if (bias_count != 0) fill_lanes(r.fixed_bias, bias_values, bias_count, first, lanes);
  };
  // A one-dimensional run: shared weights fixed, per-index ones advancing.
  auto set_flat = [&](QuantRun& r) {
    set_fixed(r, 0, 8);
    if (si_mode == kWeightAdvancing) r.scale_in = floats_of(input_scale_values);
    if (so_mode == kWeightAdvancing) r.scale_out = floats_of(output_scale_values);
    if (bias_mode == kWeightAdvancing) r.bias = floats_of(bias_values);
  };

  if (pack == 8 || pack == 4) {
    const QuantKernels& k = quant_kernels_for(level);
    const bool eight_lanes = pack == 8 && level != CpuLevel::sse2;
    int out_pack = 8;
    int out_units = in.outer;
    if (pack == 4) {
      out_pack = int8_pack_from_pack4(bottom, opt.enable_packed_layout);
      // Three units packed by 4 hold 12 rows or channels and give 12 unpacked units; four units
      // give two packed by 8.
      out_units = in.outer * 4 / out_pack;
    }
    if (!create_int8_output(bottom, top, out_pack, out_units, opt.tensor_allocator)) return kEmptyTensor;
    const QuantBlob out(top);

    // One-dimensional values lie in index order whatever the packing, so value i goes to byte i
    // and a change from pack 4 to pack 8 needs no joining.
    if (bottom.ndims == 1) {
      // Pack 8 on SSE2 is the flat run in groups of 4: the same bytes.
      run.in = in.first;
      run.out = out.first;
      run.in_step = eight_lanes ? 8 : 4;
      run.groups = static_cast<long>(in.outer) * pack / run.in_step;
      set_flat(run);
      const QuantLoop loop =
          eight_lanes ? k.requantize8[si_mode][so_mode][bias_mode] : k.requantize4[si_mode][so_mode][bias_mode];
      run_sliced(loop, run, static_cast<int>(run.in_step), 1, opt.thread_count);
      return 0;
    }

    auto each_unit = [&](int units, auto body) { parallel_run(units, opt.thread_count, body); };
    if (pack == 8) {
      each_unit(in.outer, [&](int u) {
        // Each unit works on its own copy, because units run in parallel and each sets its own
        // weights and pointers.
        QuantRun r = run;
        set_fixed(r, 8L * u, 8);
        r.in = in.unit(u);
        r.out = out.unit(u);
        r.groups = in.inner;
        r.in_step = 8;
        if (eight_lanes) {
          k.requantize8[kWeightFixed][kWeightFixed][row_bias](r);
        } else {
          // The kernel takes 4 lanes from each of two pointers. Here both lie in the same group of
          // 8: the upper half starts 16 bytes, or four int32 values, after the lower, and a step
          // of 8 moves both to the next group.
          r.in_high = in.unit(u) + 16;
          k.requantize_halves[row_bias](r);
        }
      });
    } else if (out_pack == 8) {
      each_unit(out.outer, [&](int u) {
        QuantRun r = run;
        set_fixed(r, 8L * u, 8);
        // Output unit 1 takes input units 2 and 3 as its lower and upper four lanes, with weights
        // 8 to 15. Each input advances by 4 as they are separate units.
        r.in = in.unit(2L * u);
        r.in_high = in.unit(2L * u + 1);
        r.out = out.unit(u);
        r.groups = in.inner;
        r.in_step = 4;
        k.requantize_halves[row_bias](r);
      });
    } else {
      each_unit(in.outer, [&](int u) {
        QuantRun r = run;
        set_fixed(r, 4L * u, 4);
        r.in = in.unit(u);
        // The four lanes go to four separate output units, one stride apart: input unit 2 fills
        // output units 8 to 11 and uses weights 8 to 11.
        r.out = out.unit(4L * u);
        r.out_lane_stride = static_cast<long>(out.unit_bytes);
        r.groups = in.inner;
        r.in_step = 4;
        k.requantize_spread[row_bias](r);
      });
    }
    return 0;
  }

  // Unpacked (or read as unpacked): the scalar loops.
  if (!create_int8_output(bottom, top, 1, in.outer, opt.tensor_allocator)) return kEmptyTensor;
  const QuantBlob out(top);
  const ScalarActivation act = scalar_activation(*this, level);
  const float* bias = bias_count != 0 ? floats_of(bias_values) : nullptr;
  if (bottom.ndims == 1) {
    const ScalarLoop loop = kScalarLoops.by_shape[si_mode][so_mode][bias_mode];
    const long n = in.outer;
    // At most one slice per value, so none is empty, and at least one when the thread count is
    // below 1.
    const int slices = static_cast<int>(n < opt.thread_count ? n : (opt.thread_count < 1 ? 1 : opt.thread_count));
    auto slice = [&](int s) {
      // Each slice ends where the next begins: 10 values in 4 slices give 0-2, 2-5, 5-7 and 7-10,
      // with the end excluded.
      const long begin = n * s / slices, end = n * (s + 1) / slices;
      // Advancing weights must start at the slice's first value, while a shared weight stays at
      // position 0.
      const long si = si_mode == kWeightAdvancing ? begin : 0, so = so_mode == kWeightAdvancing ? begin : 0;
      loop(reinterpret_cast<const int*>(in.first) + begin, reinterpret_cast<signed char*>(out.first) + begin,
           end - begin, floats_of(input_scale_values) + si, floats_of(output_scale_values) + so,
           bias == nullptr ? nullptr : bias + (bias_mode == kWeightAdvancing ? begin : 0), act);
    };
    parallel_run(slices, opt.thread_count, slice);
    return 0;
  }
  // A unit has one value of each weight, so even per-index weights use the fixed loops; weight_at
  // moves the pointer to the unit's value instead.
  const ScalarLoop loop = kScalarLoops.by_shape[kWeightFixed][kWeightFixed][bias_mode == kWeightAbsent ? 0 : 1];
  auto unit = [&](int u) {
    loop(reinterpret_cast<const int*>(in.unit(u)), reinterpret_cast<signed char*>(out.unit(u)), in.inner,
         weight_at(input_scale_values, input_scale_count, u), weight_at(output_scale_values, output_scale_count, u),
         bias == nullptr ? nullptr : weight_at(bias_values, bias_count, u), act);
  };
  parallel_run(in.outer, opt.thread_count, unit);
  return 0;
}

template <CpuLevel L>
int LayerForm<Requantize, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  // The level alone tells the forms apart: it selects the kernels and the hard-swish bound.
  return requantize(bottom, top, opt, L);
}

VORN_DEFINE_LAYER_CLASSES(Requantize, cpu_forms);

}  // namespace vorn
