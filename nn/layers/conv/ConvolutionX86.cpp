/*
 * Prepares and runs two-dimensional convolution for the CPU levels from one set of templates.
 * create_pipeline rearranges the loaded weights for the kernel family that shape, packs and
 * options call for, or builds an inner undilated layer. forward pads the input, picks the kernel
 * from the actual output size and checks that the weights it reads were prepared in that kernel's
 * arrangement, so both steps must see the same options. Float inputs that are not
 * three-dimensional go to the reference forward, int8 weights branch off early, and weights given
 * as inputs run through a fresh inner layer per call.
 */
#include "nn/layers/conv/ConvolutionX86.h"

#include <memory>

#include "nn/layers/conv/ConvChecks.h"
#include "nn/layers/conv/ConvInnerRun.h"
#include "nn/layers/conv/Conv1x1Gemm.h"
#include "nn/layers/conv/Conv2x2Pack8.h"
#include "nn/layers/conv/ConvKernelRunner.h"
#include "nn/layers/conv/Im2colGemm.h"
#include "nn/layers/conv/Int8ConvPath.h"
#include "nn/layers/conv/PackedWeightLayout.h"
#include "nn/layers/conv/WinogradPack1.h"
#include "nn/layers/conv/WinogradPack8.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FusedActivation.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// Serves the diagnostic text only; a level other than the two tested reads as SSE2.
const char* form_name(CpuLevel form) {
  if (form == CpuLevel::avx2) return "AVX2";
  return form == CpuLevel::avx ? "AVX" : "SSE2";
}

// A blob's values in logical order, read as one unpacked float32 row
// (a one-off Flatten layer may pack its one axis).
int flatten_unpacked(const Mat& blob, Mat& flat, const RunOptions& opt) {
  ParamDict pd;
  run_layer_once(LayerType::Flatten, pd, nullptr, blob, flat, opt);
  if (flat.is_empty()) return kEmptyTensor;
  // Reinterprets the packed row in place, without a copy: 6 elements of 32 bytes packed by 8
  // become 48 elements of 4 bytes. The channel step has to follow the new width, since it counts
  // elements too.
  flat.w *= flat.pack_count;
  flat.elem_bytes /= static_cast<size_t>(flat.pack_count);
  flat.pack_count = 1;
  flat.channel_step = flat.w;
  return 0;
}

// Weights (and bias) as input blobs, for every form: an inner Convolution
// of the registry loaded with the flattened blobs runs the data blob. Its
// int8_mode is 0: the weights arrive as floats and no scales exist.
int forward_weights_as_inputs(const Convolution& layer, const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                              const RunOptions& opt) {
  // The blobs come in the order data, weights, bias, so a layer without bias needs two and one
  // with bias three.
  const size_t needed = layer.has_bias != 0 ? 3 : 2;
  if (bottoms.size() < needed || tops.empty()) {
    diagnostic("Convolution with weights as inputs needs %zu inputs, got %zu", needed, bottoms.size());
    return kFailed;
  }
  const Mat& weight_blob = bottoms[1];
  // An element holds a whole pack, so float32 shows as 4 bytes times the pack count: 32 bytes at
  // pack 8.
  const bool float_blobs = weight_blob.elem_bytes == 4u * weight_blob.pack_count &&
                           (layer.has_bias == 0 || bottoms[2].elem_bytes == 4u * bottoms[2].pack_count);
  if (weight_blob.is_empty() || !float_blobs) {
    diagnostic("Convolution with weights as inputs takes float32 weight and bias blobs");
    return kFailed;
  }
  // The weight blob's channel axis is the output channel axis, counted in packs: c = 4 at pack 8
  // means 32 output channels. This is read before flattening, which loses the shape.
  const int channels_out = weight_blob.c * weight_blob.pack_count;
  Mat flat_weights;
  Mat flat_bias;
  int result = flatten_unpacked(weight_blob, flat_weights, opt);
  if (result == 0 && layer.has_bias != 0) result = flatten_unpacked(bottoms[2], flat_bias, opt);
  if (result != 0) return result;

  std::unique_ptr<Layer> inner(make_layer_by_index(LayerType::Convolution));
  if (!inner) {
    diagnostic("Convolution with weights as inputs: no Convolution layer to run them");
    return kFailed;
  }
  // The kernel size comes from the weight blob, while strides, dilations, pads and activation come
  // from the outer layer. The weight count is the flattened length, from which the inner layer can
  // work out its input channels.
  ParamDict pd;
  pd.set_int(0, channels_out);
  pd.set_int(1, weight_blob.w);
  pd.set_int(11, weight_blob.h);
  pd.set_int(2, layer.dilation_x);
  pd.set_int(12, layer.dilation_y);
  pd.set_int(3, layer.stride_x);
  pd.set_int(13, layer.stride_y);
  pd.set_int(4, layer.pad_left);
  pd.set_int(15, layer.pad_right);
  pd.set_int(14, layer.pad_top);
  pd.set_int(16, layer.pad_bottom);
  pd.set_float(18, layer.pad_fill);
  pd.set_int(5, layer.has_bias);
  pd.set_int(6, flat_weights.w);
  pd.set_int(8, 0);
  pd.set_int(9, layer.activation_kind);
  pd.set_array(10, layer.activation_args);
  return run_inner_with_weights(*inner, pd, flat_weights, flat_bias, bottoms[0], tops[0], opt);
}

}  // namespace

// Each inner layer gives up its pipeline before it is deleted, and its pointer goes back to null,
// so that a second call, or a create_pipeline after a destroy_pipeline, finds nothing left to
// free.
void ConvolutionX86Part::destroy_inner_layers(const RunOptions& opt) {
  for (Layer** inner : {&activation_layer, &undilated_conv}) {
    if (*inner == nullptr) continue;
    (*inner)->destroy_pipeline(opt);
    delete *inner;
    *inner = nullptr;
  }
}

// Makes the activation layer first, since the int8, dilation and packed paths all rely on it, then
// takes the first preparation that applies: int8, the inner undilated layer, or one weight
// arrangement. With weights from inputs there is nothing to prepare, as forward_multi builds its
// own layer.
template <CpuLevel L>
int LayerForm<Convolution, L>::create_pipeline(const RunOptions& opt) {
  if (weights_from_inputs != 0) return 0;
  // A second preparation replaces what the first made.
  destroy_inner_layers(opt);
  // forward takes a non-empty Winograd tensor as a sign that this path is prepared, so one left
  // from an earlier preparation with other options must not survive.
  weights_winograd.release();
  weights_winograd_pack8.release();
  if (weights.is_empty()) {
    diagnostic("Convolution has no weights to prepare");
    return kEmptyTensor;
  }
  activation_layer = make_fused_activation(activation_kind, activation_args, opt);
  if (opt.enable_int8_inference && weights.elem_bytes == 1)
    return create_pipeline_int8(*this, weights_int8_packed, weights_int8_winograd, opt);

  const ConvGeometry g = ConvGeometry::of(*this);
  // The dilation path splits the image into dilation x dilation interleaved grids, which works
  // with a single factor for both axes and a stride of 1; hence the square kernel and equal
  // dilations. forward tests the same conditions again before it uses the inner layer.
  const bool substitute = !generic_kernels_only_ && !opt.enable_packed_layout && kernel_width == kernel_height &&
                          dilation_x != 1 && dilation_x == dilation_y && stride_x == 1 && stride_y == 1;
  if (substitute) return build_undilated_conv(opt);

  const int in_pack = conv_pack(L, g.num_input, opt);
  const int out_pack = conv_pack(L, g.num_output, opt);
  const int maxk = kernel_area();
  // The arrangement must be the one that arrangement_read_by names for the kernel forward will
  // pick; arrangement_fits checks this at run time. The loaded case returns at once because it
  // makes no weights_transformed for the check at the end.
  switch (prepared_arrangement(L, g, in_pack, out_pack, opt, generic_kernels_only_)) {
    case ConvArrangement::loaded: return 0;
    case ConvArrangement::packed:
      build_packed_weight_layout(weights, maxk, g.num_input, g.num_output, in_pack, out_pack, weights_transformed);
      // Pack 8 3x3 stride-1 layers of 16 channels and more run in the
      // Winograd domain whatever the Winograd flag says; the packed layout
      // stays for the direct kernel of narrower inputs.
      if (!generic_kernels_only_ && in_pack == 8 && out_pack == 8 && g.is(3, 1) && g.num_input >= 16 &&
          g.num_output >= 16 && kernel_built(L, ConvKernel::winograd_pack8)) {
        transform_weights_winograd_pack8(weights, weights_winograd_pack8, g.num_input, g.num_output, opt);
        if (weights_winograd_pack8.is_empty()) return kEmptyTensor;
      }
      break;
    case ConvArrangement::im2col:
      transform_weights_im2col_gemm(L, weights, weights_transformed, g.num_input, g.num_output, maxk);
      // The forward takes the Winograd path only for outputs of at least
      // 8x8; smaller ones still need the im2col weights.
      if (opt.enable_winograd_conv && g.is(3, 1) && g.num_input >= 16 && g.num_output >= 16) {
        transform_weights_winograd_pack1(weights, weights_winograd, g.num_input, g.num_output, opt);
        if (weights_winograd.is_empty()) return kEmptyTensor;
      }
      break;
    case ConvArrangement::conv1x1:
      transform_weights_1x1(weights, weights_transformed, g.num_input, g.num_output, in_pack, false);
      break;
    case ConvArrangement::conv1x1_fp16:
      transform_weights_1x1(weights, weights_transformed, g.num_input, g.num_output, 8, true);
      break;
    case ConvArrangement::conv2x2_fp16:
      transform_weights_2x2_pack8_fp16(weights, weights_transformed, g.num_input, g.num_output, fp16_2x2_allocator_);
      break;
    default: break;
  }
  return weights_transformed.is_empty() ? kEmptyTensor : 0;
}

// Builds the layer that forward_dilated runs on each grid: the same weights and bias with dilation
// 1. It gets no padding, because forward hands over an already padded blob, and no activation,
// because that runs once on the assembled output.
template <CpuLevel L>
int LayerForm<Convolution, L>::build_undilated_conv(const RunOptions& opt) {
  std::unique_ptr<Layer> inner(make_layer_by_index(LayerType::Convolution));
  if (!inner) {
    diagnostic("Convolution: no Convolution layer for the dilation path");
    return kFailed;
  }
  ParamDict pd;
  pd.set_int(0, output_channels);
  pd.set_int(1, kernel_width);
  pd.set_int(11, kernel_height);
  pd.set_int(2, 1);
  pd.set_int(12, 1);
  pd.set_int(3, 1);
  pd.set_int(13, 1);
  pd.set_int(4, 0);
  pd.set_int(14, 0);
  pd.set_int(5, has_bias);
  pd.set_int(6, weight_count);
  int result = inner->load_param(pd);
  if (result == 0) {
    const Mat arrays[2] = {weights, bias};
    result = inner->load_model(ModelBinFromMatArray(arrays));
  }
  if (result == 0) result = inner->create_pipeline(opt);
  // The half-prepared layer is torn down here and freed by the unique_ptr. The member is set only
  // after full success, so forward never meets a layer that failed to load or prepare.
  if (result != 0) {
    inner->destroy_pipeline(opt);
    return result;
  }
  // Ownership passes to the raw pointer; destroy_inner_layers deletes it.
  undilated_conv = inner.release();
  return 0;
}

template <CpuLevel L>
int LayerForm<Convolution, L>::destroy_pipeline(const RunOptions& opt) {
  destroy_inner_layers(opt);
  return 0;
}

// Runs the generic class's forward and records `path` as the kernel name. The path is a label
// only: inner product and reference inputs take the same code.
template <CpuLevel L>
int LayerForm<Convolution, L>::forward_with_reference(const Mat& bottom, Mat& top, const RunOptions& opt,
                                                      ConvKernel path) const {
  record(path);
  if (bottom.pack_count == 1) return Convolution::forward(bottom, top, opt);
  // The reference reads unpacked blobs; the network packs what this form
  // accepts.
  RunOptions scratch_opt = opt;
  // The unpacked copy lives only for this call, so it comes from the scratch allocator, while the
  // output still uses the caller's options.
  scratch_opt.tensor_allocator = opt.scratch_allocator;
  Mat unpacked;
  repack_tensor(bottom, unpacked, 1, scratch_opt);
  if (unpacked.is_empty()) return kEmptyTensor;
  return Convolution::forward(unpacked, top, opt);
}

// Settles the special paths first, then pads, sizes the output, picks a kernel and runs it on the
// prepared weights. Checks on packs and channels come before the first allocation, so a refused
// input leaves `top` untouched.
template <CpuLevel L>
int LayerForm<Convolution, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (opt.enable_int8_inference && weights.elem_bytes == 1) {
    ConvKernel ran = ConvKernel::none;
    const int result = vorn::forward_int8(L, *this, {weights_int8_packed, weights_int8_winograd}, generic_kernels_only_,
                                          activation_layer, bottom, top, opt, ran);
    record(ran);
    return result;
  }
  if (bottom.ndims != 3) {
    // A flat input counts as an inner product when its scalar count equals the weights per output
    // channel: 5120 weights for 10 outputs give 512, which matches w = 64 at pack 8. The test on
    // output_channels guards the division.
    const bool inner_product = bottom.ndims == 1 && kernel_width == 1 && kernel_height == 1 && output_channels > 0 &&
                               weight_count / output_channels == bottom.w * bottom.pack_count;
    return forward_with_reference(bottom, top, opt, inner_product ? ConvKernel::inner_product : ConvKernel::reference);
  }
  // Without packed layout these are the dilated layers that the grid split cannot serve, because
  // the stride is above 1 or the axes differ in dilation.
  if (!opt.enable_packed_layout && (dilation_x > 1 || dilation_y > 1) &&
      (stride_x > 1 || stride_y > 1 || dilation_x != dilation_y))
    return forward_with_reference(bottom, top, opt, ConvKernel::reference);

  const int in_pack = bottom.pack_count;
  const int out_pack = conv_pack(L, output_channels, opt);
  // The direct kernel of the pack pair doubles as a support test: a pair without one, or one not
  // built for this level, is refused even if a faster kernel might have been chosen. The byte test
  // rejects elements that are not float32.
  const ConvKernel pair = direct_kernel_for(in_pack, out_pack);
  if (pair == ConvKernel::none || !kernel_built(L, pair) || bottom.elem_bytes != 4u * in_pack) {
    diagnostic("Convolution: the %s form has no kernel for %zu-byte elements packed by %d", form_name(L),
               bottom.elem_bytes, in_pack);
    record(ConvKernel::none);
    return kFailed;
  }
  int result = conv_check_input_channels(*this, bottom);
  if (result != 0) return result;

  Mat padded;
  pad_input(bottom, padded, opt);
  if (padded.is_empty()) return kEmptyTensor;
  int outw = 0, outh = 0;
  result = conv_output_size(*this, padded, kernel_width, kernel_height, outw, outh);
  if (result != 0) return result;
  // Channels are counted in packs: 32 output channels at pack 8 give 4 channels of 32-byte
  // elements.
  top.create(outw, outh, output_channels / out_pack, 4u * out_pack, out_pack, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  // Every grid must own at least one output column and row. With dilation 4 and outw 3, the fourth
  // grid would have none and its inner blob would be empty, so such small outputs go on to the
  // ordinary kernels.
  if (undilated_conv != nullptr && !opt.enable_packed_layout && kernel_width == kernel_height && dilation_x != 1 &&
      dilation_x == dilation_y && stride_x == 1 && stride_y == 1 && outw >= dilation_x && outh >= dilation_y) {
    record(ConvKernel::dilation_path);
    return forward_dilated(padded, top, opt);
  }

  const ConvGeometry g = ConvGeometry::of(*this);
  // The channel count passed on is the logical one, packs times pack size. The chosen kernel may
  // not exist at this level, in which case the next line swaps in one that does.
  ConvKernel kernel =
      generic_kernels_only_ ? pair : choose_conv_kernel(L, g, in_pack, out_pack, padded.c * in_pack, outw, outh, opt);
  if (!kernel_built(L, kernel)) kernel = kernel_in_place_of(L, kernel, in_pack, out_pack);
  // The pack 1 Winograd weights exist only when create_pipeline saw the
  // Winograd flag; the im2col ones always do.
  if (kernel == ConvKernel::winograd_pack1 && weights_winograd.is_empty()) kernel = ConvKernel::im2col_gemm;
  record(kernel);

  const ConvArrangement arrangement = arrangement_read_by(kernel);
  // A kernel reads exactly one of the four tensors, and the arrangement name decides which;
  // create_pipeline fills them by the same names.
  const Mat& prepared = arrangement == ConvArrangement::loaded           ? weights
                        : arrangement == ConvArrangement::winograd_pack1 ? weights_winograd
                        : arrangement == ConvArrangement::winograd_pack8 ? weights_winograd_pack8
                                                                         : weights_transformed;
  if (!arrangement_fits(arrangement, prepared, L, g, in_pack, out_pack)) {
    diagnostic(
        "Convolution: %s finds no weights prepared for it (%zu-byte elements packed by %d); create_pipeline and "
        "forward must run with the same packing, Winograd and float16 options",
        conv_kernel_name(kernel), prepared.elem_bytes, prepared.pack_count);
    return kFailed;
  }
  // The offsets depend on the padded row width, so they cannot be prepared ahead and are computed
  // per call.
  const std::vector<int> offsets = kernel_tap_offsets(kernel_width, kernel_height, dilation_x, dilation_y, padded.w);
  result = run_conv_kernel(L, kernel, {padded, top, prepared, offsets, *this}, opt);
  if (result != 0) return result;
  // Some kernels apply the activation while they write; running the layer for those as well would
  // apply it twice.
  if (!kernel_applies_activation(kernel) && activation_layer != nullptr)
    return activation_layer->forward_in_place(top, opt);
  return 0;
}

// Takes every d-th row and column as a small image of its own, convolves each of the d x d images
// without dilation, and writes the results back to the same interleaved places. Neighbouring taps
// of the dilated kernel lie d cells apart, so they are adjacent within one grid. The path is
// entered with a square kernel and stride 1, which is why kernel_width and stride_x serve both
// axes.
template <CpuLevel L>
int LayerForm<Convolution, L>::forward_dilated(const Mat& padded, Mat& top, const RunOptions& opt) const {
  const int d = dilation_x;
  const int extent = d * (kernel_width - 1) + 1;
  const int width = padded.w;
  const int height = padded.h;
  const int outw = (width - extent) / stride_x + 1;
  const int outh = (height - extent) / stride_x + 1;
  top.create(outw, outh, output_channels, padded.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  for (int phase_y = 0; phase_y < d; ++phase_y) {
    for (int phase_x = 0; phase_x < d; ++phase_x) {
      // Rounds up, as the first grids may hold one cell more. With width 9, d = 2 and kernel 3,
      // the grids are 5 and 4 wide and give 3 and 2 columns, together the 5 of outw.
      const int inner_h = (height + d - 1 - phase_y) / d;
      const int inner_w = (width + d - 1 - phase_x) / d;
      const int inner_out_h = (inner_h - kernel_width) / stride_x + 1;
      const int inner_out_w = (inner_w - kernel_width) / stride_x + 1;
      Mat phase_in(inner_w, inner_h, padded.c, padded.elem_bytes, opt.scratch_allocator);
      if (phase_in.is_empty()) return kEmptyTensor;
      Mat phase_out(inner_out_w, inner_out_h, output_channels, padded.elem_bytes, opt.scratch_allocator);
      if (phase_out.is_empty()) return kEmptyTensor;

      auto gather = [&](int q) {
        const float* in = reinterpret_cast<const float*>(padded.channel_data(q));
        float* out = reinterpret_cast<float*>(phase_in.channel_data(q));
        for (int k = 0; k < inner_h; ++k)
          for (int j = 0; j < inner_w; ++j) *out++ = in[static_cast<size_t>(phase_y + k * d) * width + phase_x + j * d];
      };
      parallel_run(padded.c, opt.thread_count, gather);

      RunOptions inner_opt = opt;
      // The inner layer creates its output from the tensor allocator in its options; pointing that
      // at the scratch allocator keeps these short-lived blobs out of the caller's one.
      inner_opt.tensor_allocator = phase_out.allocator;
      const int result = undilated_conv->forward(phase_in, phase_out, inner_opt);
      if (result != 0) return result;
      // The scatter below trusts these sizes for both its reads and its writes, so an inner layer
      // that gave another shape or a packed blob must be stopped here.
      if (phase_out.w != inner_out_w || phase_out.h != inner_out_h || phase_out.c != output_channels ||
          phase_out.pack_count != 1) {
        diagnostic("Convolution: the dilation path's inner layer gave a %d x %d x %d output, not %d x %d x %d",
                   phase_out.w, phase_out.h, phase_out.c, inner_out_w, inner_out_h, output_channels);
        return kFailed;
      }

      // The mirror of the gather: cell (k, j) of this grid goes to row phase_y + k * d and column
      // phase_x + j * d. The grids do not overlap, and together they fill the whole output.
      auto scatter = [&](int o) {
        const float* in = reinterpret_cast<const float*>(phase_out.channel_data(o));
        float* out = reinterpret_cast<float*>(top.channel_data(o));
        for (int k = 0; k < inner_out_h; ++k)
          for (int j = 0; j < inner_out_w; ++j)
            out[static_cast<size_t>(phase_y + k * d) * outw + phase_x + j * d] = *in++;
      };
      parallel_run(output_channels, opt.thread_count, scatter);
    }
  }
  // The inner layer was built without an activation, so it is applied once here, after the last
  // grid.
  if (activation_layer != nullptr) return activation_layer->forward_in_place(top, opt);
  return 0;
}

template <CpuLevel L>
int LayerForm<Convolution, L>::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                             const RunOptions& opt) const {
  return forward_weights_as_inputs(*this, bottoms, tops, opt);
}

VORN_DEFINE_LAYER_CLASSES(Convolution, cpu_forms);

}  // namespace vorn
