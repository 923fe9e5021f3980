/*
 * Multiplies float32 values by a scale and converts them to int8. Each form's forward leads to one
 * shared routine, which checks the input and the scales, then branches on the pack: pack 8 runs
 * the vector loops, pack 4 either joins unit pairs or spreads its lanes, and the rest goes value
 * by value. Scales must be loaded with load_model before forward, which only reads the layer's
 * members.
 */
#include "nn/layers/quant/Quantize.h"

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

// n values through the scalar conversion, value i with scale[i * step]
// (step 0: one scale).
void quantize_values(const float* in, signed char* out, long n, const float* scale, long step) {
  // Step 0 keeps the index at 0, so one scale serves all n values.
  for (long i = 0; i < n; ++i) out[i] = float_to_int8(in[i] * scale[i * step]);
}

}  // namespace

Quantize::Quantize() : scale_count(1) {
  // The output is a newly created blob with one byte per value against the input's four, so it
  // cannot replace the input in place.
  single_io = true;
  can_run_in_place = false;
}

int Quantize::load_param(const ParamDict& pd) {
  scale_count = pd.get_int(0, 1);
  return 0;
}

int Quantize::load_model(const ModelBin& mb) {
  scale_values = mb.load_1d(scale_count, ModelBin::kRawFloat32);
  return scale_values.is_empty() ? kEmptyTensor : 0;
}

int Quantize::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return quantize(bottom, top, opt, CpuLevel::base);
}

int Quantize::quantize(const Mat& bottom, Mat& top, const RunOptions& opt, CpuLevel level) const {
  if (!check_quant_input("Quantize", "float32 values", bottom)) return kFailed;
  if (!check_weight_covers("Quantize", "scales", scale_count, scale_values, bottom)) return kFailed;

  const QuantBlob in(bottom);
  // The base level takes the scalar path whatever the pack, so its blob has to arrive unpacked.
  const int pack = level == CpuLevel::base ? 1 : bottom.pack_count;
  const int mode = weight_mode(scale_count);
  const float* scales = static_cast<const float*>(scale_values.data);
  const long step = mode == kWeightAdvancing ? 1 : 0;
  const int threads = opt.thread_count;

  if (pack == 8) {
    const QuantKernels& k = quant_kernels_for(level);
    const bool eight_lanes = level != CpuLevel::sse2;
    if (!create_int8_output(bottom, top, 8, in.outer, opt.tensor_allocator)) return kEmptyTensor;
    const QuantBlob out(top);
    QuantRun run;
    if (bottom.ndims == 1) {
      run.in = in.first;
      run.out = out.first;
      run.in_step = eight_lanes ? 8 : 4;
      // SSE2 covers the same scalars with twice the groups: 5 elements of pack 8 are 40 values, so
      // 10 groups of 4 instead of 5 of 8.
      run.groups = static_cast<long>(in.outer) * 8 / run.in_step;
      fill_lanes(run.fixed_scale_in, scale_values, scale_count, 0, 8);
      // In one dimension the index changes with each lane, so the scales move along with the data;
      // run_sliced shifts this pointer for each slice.
      if (mode == kWeightAdvancing) run.scale_in = scales;
      run_sliced(eight_lanes ? k.quantize8[mode] : k.quantize4[mode], run, static_cast<int>(run.in_step), 1, threads);
      return 0;
    }
    auto unit = [&](int u) {
      QuantRun r;
      // All elements of a row or channel share the same 8 indices, 8u to 8u+7, so even per-index
      // scales are fixed within the unit.
      fill_lanes(r.fixed_scale_in, scale_values, scale_count, 8L * u, 8);
      r.in = in.unit(u);
      r.out = out.unit(u);
      r.groups = in.inner;
      r.in_step = 8;
      if (eight_lanes) {
        k.quantize8[kWeightFixed](r);
      } else {
        // Lanes 4 to 7 start 4 floats, or 16 bytes, into the element; both halves then advance by
        // 8 floats per group.
        r.in_high = in.unit(u) + 16;
        k.quantize_halves(r);
      }
    };
    parallel_run(in.outer, threads, unit);
    return 0;
  }

  if (pack == 4) {
    const int out_pack = int8_pack_from_pack4(bottom, opt.enable_packed_layout);
    // The unpacked extent stays the same: 6 pack-4 units give 3 of pack 8, or 24 of pack 1 when
    // packing is off.
    if (!create_int8_output(bottom, top, out_pack, in.outer * 4 / out_pack, opt.tensor_allocator)) return kEmptyTensor;
    const QuantBlob out(top);
    if (bottom.ndims == 1) {
      // Element i lane l to byte 4i + l for either output pack: one flat run.
      auto element = [&](int i) {
        // The offset starts from out.first because an output unit holds 8 bytes or 1, not the 4
        // written here. With a single scale, step 0 leaves the pointer on that value.
        quantize_values(reinterpret_cast<const float*>(in.unit(i)), reinterpret_cast<signed char*>(out.first) + 4L * i,
                        4, scales + 4L * i * step, step);
      };
      parallel_run(in.outer, threads, element);
    } else if (out_pack == 8) {
      const QuantKernels& k = quant_kernels_for(level);
      auto unit = [&](int u) {
        QuantRun r;
        // Output unit u takes input units 2u and 2u+1, so unit 1 reads units 2 and 3 with scales 8
        // to 15.
        fill_lanes(r.fixed_scale_in, scale_values, scale_count, 8L * u, 8);
        r.in = in.unit(2L * u);
        r.in_high = in.unit(2L * u + 1);
        r.out = out.unit(u);
        r.groups = in.inner;
        // Each half is a pack-4 row or channel of its own, so both pointers advance by 4 floats.
        r.in_step = 4;
        k.quantize_halves(r);
      };
      parallel_run(out.outer, threads, unit);
    } else {
      // Lane l of unit u to output unit 4u + l.
      auto spread = [&](int u) {
        for (int l = 0; l < 4; ++l) {
          // Lane l is every fourth float from offset l. Unit 2, lane 3 goes to output unit 11 with
          // scale 11, and no two input units write the same output unit.
          const float* src = reinterpret_cast<const float*>(in.unit(u)) + l;
          signed char* dst = reinterpret_cast<signed char*>(out.unit(4L * u + l));
          const float s = scales[(4L * u + l) * step];
          for (long j = 0; j < in.inner; ++j) dst[j] = float_to_int8(src[4 * j] * s);
        }
      };
      parallel_run(in.outer, threads, spread);
    }
    return 0;
  }

  if (!create_int8_output(bottom, top, 1, in.outer, opt.tensor_allocator)) return kEmptyTensor;
  const QuantBlob out(top);
  if (bottom.ndims == 1) {
    auto element = [&](int i) {
      // The scale is already picked by i * step, hence the step of 0 in the call.
      quantize_values(reinterpret_cast<const float*>(in.unit(i)), reinterpret_cast<signed char*>(out.unit(i)), 1,
                      scales + i * step, 0);
    };
    parallel_run(in.outer, threads, element);
    return 0;
  }
  auto unit = [&](int u) {
    // Only inner values are converted, so any gap between channels is neither read nor written.
    quantize_values(reinterpret_cast<const float*>(in.unit(u)), reinterpret_cast<signed char*>(out.unit(u)), in.inner,
                    scales + u * step, 0);
  };
  parallel_run(in.outer, threads, unit);
  return 0;
}

template <CpuLevel L>
int LayerForm<Quantize, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  // L selects the kernel table only for packed blobs; a blob of pack 1 takes the same scalar path
  // at any level.
  return quantize(bottom, top, opt, L);
}

VORN_DEFINE_LAYER_CLASSES(Quantize, cpu_forms);

}  // namespace vorn
