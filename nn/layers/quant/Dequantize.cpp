/*
 * Turns int32 values into float32 by multiplying with a scale and adding an optional bias.
 * load_param sets the weight counts, load_model reads that many weights, and every forward then
 * calls dequantize with its CPU level. An outer unit is an element of a 1-D input, a row of a 2-D
 * one and otherwise a channel; weights belong to outer units. Packed data goes through the kernel
 * table, other data through dequantize_values, and units are spread over threads.
 */
#include "nn/layers/quant/Dequantize.h"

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

// n values, value i with scale[i * step] and (unless bias is null)
// bias[i * bias_step].
void dequantize_values(const int* in, float* out, long n, const float* scale, long step, const float* bias,
                       long bias_step) {
  // A step of 0 applies one weight to the whole run, which is how the callers here use it. The
  // conversion to float rounds integers beyond 24 bits: 16777217 becomes 16777216.
  for (long i = 0; i < n; ++i) {
    const float v = static_cast<float>(in[i]) * scale[i * step];
    out[i] = bias == nullptr ? v : v + bias[i * bias_step];
  }
}

// Creates top as float32 packed by `pack` over `outer_units` outer units.
bool create_float_output(const Mat& bottom, Mat& top, int pack, int outer_units, Allocator* allocator) {
  // Bytes per element, covering all lanes: 32 for a pack of 8.
  const size_t bytes = 4 * static_cast<size_t>(pack);
  if (bottom.ndims == 1)
    top.create(outer_units, bytes, pack, allocator);
  else if (bottom.ndims == 2)
    top.create(bottom.w, outer_units, bytes, pack, allocator);
  else
    top.create(bottom.w, bottom.h, outer_units, bytes, pack, allocator);
  return !top.is_empty();
}

}  // namespace

Dequantize::Dequantize() : scale_count(1), bias_count(0) {
  single_io = true;
  can_run_in_place = false;
}

int Dequantize::load_param(const ParamDict& pd) {
  scale_count = pd.get_int(0, 1);
  bias_count = pd.get_int(1, 0);
  return 0;
}

// Needs the counts from load_param. Without a bias, bias_values is left alone, and dequantize
// tests bias_count rather than the tensor.
int Dequantize::load_model(const ModelBin& mb) {
  scale_values = mb.load_1d(scale_count, ModelBin::kRawFloat32);
  if (scale_values.is_empty()) return kEmptyTensor;
  if (bias_count != 0) {
    bias_values = mb.load_1d(bias_count, ModelBin::kRawFloat32);
    if (bias_values.is_empty()) return kEmptyTensor;
  }
  return 0;
}

int Dequantize::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return dequantize(bottom, top, opt, CpuLevel::base);
}

int Dequantize::dequantize(const Mat& bottom, Mat& top, const RunOptions& opt, CpuLevel level) const {
  // Input and weight sizes are checked before any output is created, because the loops below index
  // the weights without bounds checks.
  if (!check_quant_input("Dequantize", "int32 values", bottom)) return kFailed;
  if (!check_weight_covers("Dequantize", "scales", scale_count, scale_values, bottom) ||
      (bias_count != 0 && !check_weight_covers("Dequantize", "bias values", bias_count, bias_values, bottom)))
    return kFailed;

  const QuantBlob in(bottom);
  // The base level always takes the scalar path and never consults the kernel table.
  const int pack = level == CpuLevel::base ? 1 : bottom.pack_count;
  const int scale_mode = weight_mode(scale_count);
  const int bias_mode = weight_mode(bias_count);
  // Along a row or channel the weights stay the same, so the bias is either fixed or absent there,
  // never advancing.
  const int row_bias = bias_count != 0 ? kWeightFixed : kWeightAbsent;
  const float* scales = static_cast<const float*>(scale_values.data);
  const float* biases = bias_count != 0 ? static_cast<const float*>(bias_values.data) : nullptr;
  const int threads = opt.thread_count;

  if (pack == 8 || pack == 4) {
    const QuantKernels& k = quant_kernels_for(level);
    const bool eight_lanes = pack == 8 && level != CpuLevel::sse2;
    const int lanes = eight_lanes ? 8 : 4;
    // SSE2 turns each 8-lane unit into two 4-lane ones.
    const int out_units = in.outer * pack / lanes;
    if (!create_float_output(bottom, top, lanes, out_units, opt.tensor_allocator)) return kEmptyTensor;
    const QuantBlob out(top);
    // Loads the weights of one output unit. The index first counts single lanes, not units: with 4
    // lanes, unit 6 starts at weight 24.
    auto set_fixed = [&](QuantRun& r, long first) {
      fill_lanes(r.fixed_scale_in, scale_values, scale_count, first, lanes);
      if (biases != nullptr) fill_lanes(r.fixed_bias, bias_values, bias_count, first, lanes);
    };
    // In a 1-D input each lane is an outer value of its own, so weights with more than one value
    // advance along with the data. The values lie in sequence, so input packed by 8 can be read as
    // groups of 4.
    if (bottom.ndims == 1) {
      QuantRun run;
      run.in = in.first;
      run.out = out.first;
      run.in_step = lanes;
      run.groups = out_units;
      set_fixed(run, 0);
      if (scale_mode == kWeightAdvancing) run.scale_in = scales;
      if (bias_mode == kWeightAdvancing) run.bias = biases;
      run_sliced(eight_lanes ? k.dequantize8[scale_mode][bias_mode] : k.dequantize4[scale_mode][bias_mode], run, lanes,
                 4, threads);
      return 0;
    }
    const QuantLoop loop = eight_lanes ? k.dequantize8[kWeightFixed][row_bias] : k.dequantize4[kWeightFixed][row_bias];
    auto unit = [&](int u) {
      // Output unit v (of `lanes` lanes) from input unit v*lanes/pack, lanes
      // from (v*lanes) % pack on.
      for (int half = 0; half < pack / lanes; ++half) {
        // With pack 8 and 4 lanes, input unit 3 fills output units 6 and 7, with weights from 24
        // and 28. No two input units share an output unit, so they can run in parallel.
        const long v = static_cast<long>(u) * pack / lanes + half;
        QuantRun r;
        set_fixed(r, v * lanes);
        // Byte offset of the half: the second one starts 4 lanes of 4 bytes, or 16 bytes, in.
        r.in = in.unit(u) + static_cast<size_t>(half) * lanes * 4;
        r.out = out.unit(v);
        r.groups = in.inner;
        // Steps over the whole input element even when only 4 of its 8 lanes are read.
        r.in_step = pack;
        loop(r);
      }
    };
    parallel_run(in.outer, threads, unit);
    return 0;
  }

  if (!create_float_output(bottom, top, 1, in.outer, opt.tensor_allocator)) return kEmptyTensor;
  const QuantBlob out(top);
  // A step of 0 makes every unit use weight 0; a step of 1 gives unit u weight u.
  const long step = scale_mode == kWeightAdvancing ? 1 : 0;
  const long bias_step = bias_mode == kWeightAdvancing ? 1 : 0;
  // Each element is a unit here, so the run length is 1 and the weight is chosen by the element
  // index.
  if (bottom.ndims == 1) {
    auto element = [&](int i) {
      dequantize_values(reinterpret_cast<const int*>(in.unit(i)), reinterpret_cast<float*>(out.unit(i)), 1,
                        scales + i * step, 0, biases == nullptr ? nullptr : biases + i * bias_step, 0);
    };
    parallel_run(in.outer, threads, element);
    return 0;
  }
  auto unit = [&](int u) {
    dequantize_values(reinterpret_cast<const int*>(in.unit(u)), reinterpret_cast<float*>(out.unit(u)), in.inner,
                      scales + u * step, 0, biases == nullptr ? nullptr : biases + u * bias_step, 0);
  };
  parallel_run(in.outer, threads, unit);
  return 0;
}

template <CpuLevel L>
int LayerForm<Dequantize, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return dequantize(bottom, top, opt, L);
}

VORN_DEFINE_LAYER_CLASSES(Dequantize, cpu_forms);

}  // namespace vorn
