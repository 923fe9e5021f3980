/*
 * Prepares and runs the two-dimensional grouped convolution for the SSE2, AVX and AVX2 forms.
 * create_pipeline decides from the weight shape and the options whether to build a packed weight
 * table, one Convolution layer per group, or nothing, and notes the choice in tables_. forward
 * makes its own choice from the blob it receives, compares it with tables_ and reports a mismatch
 * instead of reading a table of the wrong layout. Channel kernels get a plan of raw pointers
 * through parallel_for, whereas group layers write into views of one output. Kernels from inputs
 * run through a temporary layer that is built and destroyed within the call.
 */
#include "nn/layers/depthwise/ConvolutionDepthWiseX86.h"

#include <cstdint>
#include <cstring>

#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FlattenTensor.h"
#include "nn/layers/core/FusedActivation.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/depthwise/DepthwiseInt8Kernels.h"
#include "nn/layers/depthwise/DepthwiseKernels.h"
#include "nn/layers/depthwise/GroupedChecks.h"

namespace vorn {

namespace {

constexpr const char* kLayer = "ConvolutionDepthWise";

const char* form_name(CpuLevel level) {
  return level == CpuLevel::avx2 ? "AVX2" : level == CpuLevel::avx ? "AVX" : "SSE2";
}

// The pack a blob of `channels` takes: 8 where the level has 8 lanes and
// they divide, else 4, else none.
int pack_for(int channels, bool packing, int widest) {
  if (!packing) return 1;
  // With a widest pack of 8, 24 channels give 8, 12 give 4 and 6 give 1. With a widest pack of 4
  // the 24 channels give 4.
  if (widest >= 8 && channels % 8 == 0) return 8;
  return channels % 4 == 0 ? 4 : 1;
}

// Both strides must equal the given one, so a 3x3 kernel with strides 1 and 2 is plain for neither
// value and takes the general routes.
bool is_3x3_plain(const ConvolutionDepthWise& l, int stride) {
  return l.kernel_w == 3 && l.kernel_h == 3 && l.dilation_w == 1 && l.dilation_h == 1 && l.stride_w == stride &&
         l.stride_h == stride;
}

// Lists the taps row by row as offsets from the window's first place. They count places of the
// padded plane and are not multiplied by the pack. With padded_w 10 and dilation 2, the second
// kernel row of a 3x3 kernel starts at 20 and reads 20, 22, 24.
std::vector<int> packed_tap_offsets(const ConvolutionDepthWise& l, int padded_w) {
  std::vector<int> offsets;
  offsets.reserve(static_cast<size_t>(l.kernel_w) * l.kernel_h);
  for (int y = 0; y < l.kernel_h; ++y)
    for (int x = 0; x < l.kernel_w; ++x) offsets.push_back(y * l.dilation_h * padded_w + x * l.dilation_w);
  return offsets;
}

// The float kernel of a form: the pack-8 family from the form's own level,
// the 3x3 pack-4 kernels fused in the AVX2 form, the rest unfused from the
// SSE2 level in every form.
DepthwiseKernel form_kernel(CpuLevel level, DepthwiseKernelId id) {
  switch (id) {
    case DepthwiseKernelId::conv3x3_s1_pack8:
    case DepthwiseKernelId::conv3x3_s1_pack8_fp16:
    case DepthwiseKernelId::conv3x3_s2_pack8:
    case DepthwiseKernelId::conv3x3_s2_pack8_fp16:
    case DepthwiseKernelId::conv5x5_s1_pack8:
    case DepthwiseKernelId::conv5x5_s2_pack8:
    case DepthwiseKernelId::any_pack8:
      // The SSE2 form gets null for the pack-8 family, and forward_float turns null into a message
      // and kFailed.
      return level == CpuLevel::avx2  ? level_avx2::depthwise_kernel(id)
             : level == CpuLevel::avx ? level_avx::depthwise_kernel(id)
                                      : nullptr;
    case DepthwiseKernelId::conv3x3_s1_pack4:
    case DepthwiseKernelId::conv3x3_s2_pack4:
      return level == CpuLevel::avx2 ? level_avx2::depthwise_kernel(id) : level_sse2::depthwise_kernel(id);
    default: return level_sse2::depthwise_kernel(id);
  }
}

// Maps a kernel to the path that is recorded after a run and named in messages. A new kernel id
// needs a case here, or its runs are recorded as none.
DepthwisePath path_of(DepthwiseKernelId id) {
  switch (id) {
    case DepthwiseKernelId::conv3x3_s1_pack8: return DepthwisePath::conv3x3_s1_pack8;
    case DepthwiseKernelId::conv3x3_s1_pack8_fp16: return DepthwisePath::conv3x3_s1_pack8_fp16;
    case DepthwiseKernelId::conv3x3_s2_pack8: return DepthwisePath::conv3x3_s2_pack8;
    case DepthwiseKernelId::conv3x3_s2_pack8_fp16: return DepthwisePath::conv3x3_s2_pack8_fp16;
    case DepthwiseKernelId::conv5x5_s1_pack8: return DepthwisePath::conv5x5_s1_pack8;
    case DepthwiseKernelId::conv5x5_s2_pack8: return DepthwisePath::conv5x5_s2_pack8;
    case DepthwiseKernelId::any_pack8: return DepthwisePath::any_pack8;
    case DepthwiseKernelId::conv3x3_s1_pack4: return DepthwisePath::conv3x3_s1_pack4;
    case DepthwiseKernelId::conv3x3_s2_pack4: return DepthwisePath::conv3x3_s2_pack4;
    case DepthwiseKernelId::any_pack4: return DepthwisePath::any_pack4;
    case DepthwiseKernelId::conv3x3_s1: return DepthwisePath::conv3x3_s1;
    case DepthwiseKernelId::conv3x3_s2: return DepthwisePath::conv3x3_s2;
  }
  return DepthwisePath::none;
}

// Carries the kernel and its plan through the untyped context of parallel_for. It holds a bare
// pointer to the plan, so the plan must outlive the loop.
struct FloatKernelRun {
  DepthwiseKernel kernel;
  const DepthwisePlan* plan;
};

// Callback for one output channel, where c counts packed channels. The context must point to a
// FloatKernelRun, because the cast cannot check it.
void run_float_channel(int c, void* context) {
  const FloatKernelRun& run = *static_cast<const FloatKernelRun*>(context);
  run.kernel(*run.plan, c);
}

struct Int8KernelRun {
  DepthwiseInt8Kernel kernel;
  const DepthwiseInt8Plan* plan;
};

// The int8 twin of run_float_channel; its context must be an Int8KernelRun.
void run_int8_channel(int c, void* context) {
  const Int8KernelRun& run = *static_cast<const Int8KernelRun*>(context);
  run.kernel(*run.plan, c);
}

// A group layer's result into its view of the whole output: nothing when
// it wrote there itself, else repacked to the view's pack and copied.
int place_group_result(const Mat& result, const Mat& view, const RunOptions& scratch_opt) {
  // Equal data pointers mean that the layer kept the storage it was offered, so its values are
  // already in the whole output.
  if (result.data == view.data) return 0;
  Mat placed = result;
  if (!placed.is_empty() && placed.pack_count != view.pack_count) {
    Mat repacked;
    repack_tensor(placed, repacked, view.pack_count, scratch_opt);
    if (repacked.is_empty()) return kEmptyTensor;
    placed = repacked;
  }
  if (placed.is_empty()) return kEmptyTensor;
  // The shape is compared before copying, since memcpy below trusts the view's sizes for both
  // sides.
  if (placed.w != view.w || placed.h != view.h || placed.c != view.c || placed.elem_bytes != view.elem_bytes) {
    diagnostic("%s: a group layer gave a %d x %d x %d output of %zu-byte elements, not %d x %d x %d of %zu", kLayer,
               placed.w, placed.h, placed.c, placed.elem_bytes, view.w, view.h, view.c, view.elem_bytes);
    return kFailed;
  }
  // elem_bytes covers a whole pack, so w * h * elem_bytes is one packed channel. Channels are
  // copied one at a time because the two blobs may have different channel steps.
  const size_t bytes = static_cast<size_t>(view.w) * view.h * view.elem_bytes;
  for (int q = 0; q < view.c; ++q) std::memcpy(view.channel_data(q), placed.channel_data(q), bytes);
  return 0;
}

// A flattened blob the Flatten layer may hand back packed: one dimension
// of consecutive values, read as unpacked.
void read_as_unpacked(Mat& flat) {
  // Six elements of pack 4 and 16 bytes become 24 elements of 4 bytes. The pack count is reset
  // last because the lines before it still need it, and the data itself is not touched.
  if (flat.pack_count <= 1) return;
  flat.w *= flat.pack_count;
  flat.elem_bytes /= static_cast<size_t>(flat.pack_count);
  flat.channel_step = static_cast<size_t>(flat.w);
  flat.pack_count = 1;
}

// A float32 tensor of `count` copies of `value`.
Mat repeated(float value, int count) {
  // An empty result signals a failed allocation, which the caller has to test.
  Mat out(count, 4u, nullptr);
  if (out.is_empty()) return out;
  for (int i = 0; i < count; ++i) static_cast<float*>(out.data)[i] = value;
  return out;
}

}  // namespace

// Gives the fixed text for a recorded path. A value outside the listed cases falls through to the
// final return and reads as none.
const char* depthwise_path_name(DepthwisePath path) {
  switch (path) {
    case DepthwisePath::none: return "none";
    case DepthwisePath::conv3x3_s1_pack8: return "depthwise_3x3_s1_pack8";
    case DepthwisePath::conv3x3_s1_pack8_fp16: return "depthwise_3x3_s1_pack8_fp16";
    case DepthwisePath::conv3x3_s2_pack8: return "depthwise_3x3_s2_pack8";
    case DepthwisePath::conv3x3_s2_pack8_fp16: return "depthwise_3x3_s2_pack8_fp16";
    case DepthwisePath::conv5x5_s1_pack8: return "depthwise_5x5_s1_pack8";
    case DepthwisePath::conv5x5_s2_pack8: return "depthwise_5x5_s2_pack8";
    case DepthwisePath::any_pack8: return "depthwise_any_pack8";
    case DepthwisePath::conv3x3_s1_pack4: return "depthwise_3x3_s1_pack4";
    case DepthwisePath::conv3x3_s2_pack4: return "depthwise_3x3_s2_pack4";
    case DepthwisePath::any_pack4: return "depthwise_any_pack4";
    case DepthwisePath::conv3x3_s1: return "depthwise_3x3_s1";
    case DepthwisePath::conv3x3_s2: return "depthwise_3x3_s2";
    case DepthwisePath::group_layers: return "group layers";
    case DepthwisePath::int8_3x3_s1_requant: return "depthwise_3x3_s1_int8_requant";
    case DepthwisePath::int8_3x3_s1_dequant: return "depthwise_3x3_s1_int8_dequant";
    case DepthwisePath::int8_3x3_s2_requant: return "depthwise_3x3_s2_int8_requant";
    case DepthwisePath::int8_3x3_s2_dequant: return "depthwise_3x3_s2_int8_dequant";
    case DepthwisePath::any_int8: return "depthwise_any_int8";
    case DepthwisePath::any_int8_pack8: return "depthwise_any_int8_pack8";
    case DepthwisePath::group_layers_int8: return "group layers int8";
    case DepthwisePath::reference: return "reference";
  }
  return "none";
}

ConvolutionDepthWiseX86Part::~ConvolutionDepthWiseX86Part() {
  // The network runs destroy_pipeline first; a layer dropped without it
  // still frees what its pipeline made.
  destroy_layers(RunOptions());
}

// Frees the activation layer and the group layers, each after its own destroy_pipeline. Pointers
// and counts are reset, so a second call does nothing; create_pipeline, destroy_pipeline and the
// destructor can therefore all call it. The packed weight tables are left alone.
void ConvolutionDepthWiseX86Part::destroy_layers(const RunOptions& opt) {
  if (activation_layer != nullptr) {
    activation_layer->destroy_pipeline(opt);
    delete activation_layer;
    activation_layer = nullptr;
  }
  for (Layer* layer : group_layers) {
    // Entries are null where create_group_layers stopped before reaching that group.
    if (layer == nullptr) continue;
    layer->destroy_pipeline(opt);
    delete layer;
  }
  group_layers.clear();
  tables_.activation_layer = false;
  tables_.group_layers = 0;
}

// Builds what forward will need for this level and these options. The route depends on whether the
// layer is depthwise, on the weight element size and on the packing options, so forward has to run
// with matching options. An error return can leave layers behind, which destroy_layers frees
// later.
template <CpuLevel L>
int LayerForm<ConvolutionDepthWise, L>::create_pipeline(const RunOptions& opt) {
  // Results of an earlier call are dropped first, so preparing again with other options leaves no
  // stale table or layer.
  destroy_layers(opt);
  weights_packed.release();
  weights_int8_pack8.release();
  tables_ = DepthwiseTables();
  // There are no stored weights to prepare here; forward_multi builds a complete layer from the
  // blobs of each call.
  if (weights_from_inputs != 0) return 0;
  if (weights.is_empty()) {
    diagnostic("%s has no weights to prepare", kLayer);
    return kFailed;
  }
  // Other kinds leave activation_layer null, which activate_afterwards takes as nothing to do.
  if (activation_kind >= 1 && activation_kind <= 6) {
    activation_layer = make_fused_activation(activation_kind, activation_args, opt);
    if (activation_layer == nullptr) {
      diagnostic("%s: no activation layer for activation %d", kLayer, activation_kind);
      return kFailed;
    }
    tables_.activation_layer = true;
  }

  const int taps = kernel_w * kernel_h;
  // Recovers the input channel count from the weights, as no blob is known yet. With 4608 weights,
  // 4 groups, 9 taps and 64 outputs: 4608 / 4 = 1152, / 9 = 128, / 16 outputs per group = 8 inputs
  // per group, * 4 = 32 channels.
  const int implied = ((weight_count / group_count) / taps) / (output_channels / group_count) * group_count;
  // Depthwise means one input and one output channel per group, for example 288 weights, 32
  // groups, 32 outputs and 9 taps.
  const bool depthwise = implied == group_count && group_count == output_channels;

  if (opt.enable_int8_inference && weights.elem_bytes == 1) {
    // The int8 kernels here handle one channel per group, so wider groups go to one Convolution
    // layer each.
    if (!depthwise) return create_group_layers(opt);
    if (opt.enable_packed_layout && implied % 8 == 0) {
      // The reshape makes one row of taps per channel. Packing rows by 8 then puts the same tap of
      // eight channels side by side, which gives the 8 * taps values per packed channel that
      // forward_x86_int8 steps by.
      const Mat plain = weights.reshape(taps, implied, nullptr);
      if (plain.is_empty()) return kEmptyTensor;
      repack_tensor(plain, weights_int8_pack8, 8, opt);
      if (weights_int8_pack8.is_empty()) return kEmptyTensor;
      tables_.int8_pack8 = true;
    }
    // Without a pack-8 table the unpacked int8 routes read the plain weights, so nothing else has
    // to be built.
    return 0;
  }

  // Groups with more than one channel get pack 1 here, which sends them past the table code to
  // create_group_layers.
  const int pack = depthwise ? pack_for(implied, opt.enable_packed_layout, widest_pack(L)) : 1;
  if (pack > 1) {
    const Mat plain = weights.reshape(taps, implied, nullptr);
    if (plain.is_empty()) return kEmptyTensor;
    // Half-precision weights are limited to the plain 3x3 kernels with pack 8 in the AVX2 form,
    // matching the two fp16 kernel ids that forward_float can choose.
    const bool fp16 = L == CpuLevel::avx2 && pack == 8 && opt.enable_fp16_weights &&
                      (is_3x3_plain(*this, 1) || is_3x3_plain(*this, 2));
    if (fp16) {
      // The values are packed as float32 first and narrowed afterwards, so the stored table has
      // the pack-8 order in 16-bit values.
      Mat repacked;
      repack_tensor(plain, repacked, 8, opt);
      if (repacked.is_empty()) return kEmptyTensor;
      cast_f32_to_f16(repacked, weights_packed, opt);
    } else {
      repack_tensor(plain, weights_packed, pack, opt);
    }
    if (weights_packed.is_empty()) return kEmptyTensor;
    // forward_float compares this with the pack of its input, so it is set only after the table
    // was built successfully.
    tables_.float_pack = pack;
    tables_.float16 = fp16;
    return 0;
  }
  // The unpacked 3x3 kernels read the plain weights directly and need neither a table nor group
  // layers.
  if (depthwise && (is_3x3_plain(*this, 1) || is_3x3_plain(*this, 2))) return 0;
  return create_group_layers(opt);
}

// Makes one Convolution layer per group, each loaded with its own slice of weights, bias and
// scales. Padding is left out of the layers and the activation is put into them, so
// run_group_layers must get a padded input and applies no activation afterwards.
template <CpuLevel L>
int LayerForm<ConvolutionDepthWise, L>::create_group_layers(const RunOptions& opt) {
  const int taps = kernel_w * kernel_h;
  const int implied = ((weight_count / group_count) / taps) / (output_channels / group_count) * group_count;
  const int group_inputs = implied / group_count;
  const int group_outputs = output_channels / group_count;
  // With 9 taps, 8 inputs and 16 outputs per group this is 1152 weights, which is both the slice
  // length and the distance between slices.
  const int per_group = taps * group_inputs * group_outputs;
  // All slots start as null, so cleanup after an early return can tell unmade layers from made
  // ones.
  group_layers.assign(static_cast<size_t>(group_count), nullptr);
  for (int g = 0; g < group_count; ++g) {
    Layer* layer = make_layer_by_index(LayerType::Convolution);
    if (layer == nullptr) {
      diagnostic("%s: the registry has no Convolution layer for its groups", kLayer);
      return kFailed;
    }
    // The layer is stored before it is loaded, so that destroy_layers still owns and frees it when
    // a later step fails.
    group_layers[static_cast<size_t>(g)] = layer;
    tables_.group_layers = g + 1;
    ParamDict pd;
    pd.set_int(0, group_outputs);
    pd.set_int(1, kernel_w);
    pd.set_int(11, kernel_h);
    pd.set_int(2, dilation_w);
    pd.set_int(12, dilation_h);
    pd.set_int(3, stride_w);
    pd.set_int(13, stride_h);
    // The callers pad the whole input once before it is split. Padding again inside a group would
    // enlarge the output beyond its view.
    pd.set_int(4, 0);
    pd.set_int(14, 0);
    pd.set_int(5, bias_present);
    pd.set_int(6, per_group);
    pd.set_int(8, int8_scale_mode);
    pd.set_int(9, activation_kind);
    if (!activation_args.is_empty()) pd.set_array(10, activation_args);
    int result = layer->load_param(pd);
    if (result != 0) return result;

    // At most five arrays are passed, in this order: weights, bias, weight scales, input scale,
    // output scale. Optional ones are skipped without leaving a gap, so the list has to agree with
    // the bias and scale settings given in pd.
    Mat list[5];
    int n = 0;
    // The slice starts at a byte offset, as weights may hold 1-byte or 4-byte values. Group 2 with
    // 1152 float weights per group starts at 2 * 1152 * 4 = 9216 bytes.
    list[n++] = Mat(per_group,
                    static_cast<unsigned char*>(weights.data) + static_cast<size_t>(g) * per_group * weights.elem_bytes,
                    weights.elem_bytes, nullptr);
    if (bias_present != 0)
      list[n++] =
          Mat(group_outputs, static_cast<float*>(bias.data) + static_cast<size_t>(g) * group_outputs, 4u, nullptr);
    if (int8_scale_mode != 0) {
      // The grouped layer keeps one weight scale per group, so it is repeated for each output
      // channel of that group.
      list[n++] = repeated(static_cast<const float*>(weight_scales.data)[g], group_outputs);
      if (list[n - 1].is_empty()) return kEmptyTensor;
      list[n++] = Mat(1, static_cast<float*>(input_scales.data) + g, 4u, nullptr);
      // Modes above 100 stand for int8 output, the same test that forward_x86_int8 uses, and need
      // an output scale as well.
      if (int8_scale_mode > 100) list[n++] = Mat(1, static_cast<float*>(output_scales.data) + g, 4u, nullptr);
    }
    const ModelBinFromMatArray mb(list);
    result = layer->load_model(mb);
    if (result != 0) return result;
    result = layer->create_pipeline(opt);
    if (result != 0) return result;
  }
  return 0;
}

template <CpuLevel L>
int LayerForm<ConvolutionDepthWise, L>::destroy_pipeline(const RunOptions& opt) {
  destroy_layers(opt);
  return 0;
}

// Applies the activation in place for kernels that do not do it themselves. Without an activation
// layer it succeeds and leaves top unchanged.
template <CpuLevel L>
int LayerForm<ConvolutionDepthWise, L>::activate_afterwards(Mat& top, const RunOptions& opt) const {
  if (activation_layer == nullptr) return 0;
  return activation_layer->forward_in_place(top, opt);
}

template <CpuLevel L>
int LayerForm<ConvolutionDepthWise, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  // Kernels from inputs, and weights the float loops cannot read: the
  // generic class's messages.
  if (weights_from_inputs != 0) return ConvolutionDepthWise::forward(bottom, top, opt);
  // Int8 weights with the int8 option off fail this test and are caught by the element size test
  // below, so the float kernels never read them.
  if (opt.enable_int8_inference && weights.elem_bytes == 1) return forward_x86_int8(bottom, top, opt);
  if (weights.is_empty() || weights.elem_bytes != 4) return ConvolutionDepthWise::forward(bottom, top, opt);
  return forward_float(bottom, top, opt);
}

// Checks the blob, pads it and sends it either to the group layers or to one depthwise kernel. A
// packed input must match the pack that create_pipeline built, and the depthwise output keeps the
// pack of the input.
template <CpuLevel L>
int LayerForm<ConvolutionDepthWise, L>::forward_float(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  // Unpacked blobs of other ranks are left to the generic class, which also decides about their
  // errors.
  if (bottom.pack_count == 1 && bottom.ndims != 3) {
    record(DepthwisePath::reference);
    return ConvolutionDepthWise::forward(bottom, top, opt);
  }
  const int in_pack = bottom.pack_count;
  // elem_bytes is the size of a whole pack, so pack 4 must come with 16 bytes. Pack 8 is accepted
  // in forms that have eight lanes.
  if (bottom.is_empty() || bottom.ndims != 3 || bottom.elem_bytes != 4u * static_cast<size_t>(in_pack) ||
      !(in_pack == 1 || in_pack == 4 || (in_pack == 8 && widest_pack(L) == 8))) {
    diagnostic(
        "%s: the %s form takes three-dimensional float32 blobs packed by 1, 4%s, not %d-D with %zu-byte "
        "elements packed by %d",
        kLayer, form_name(L), widest_pack(L) == 8 ? " or 8" : "", bottom.ndims, bottom.elem_bytes, in_pack);
    return kFailed;
  }
  // Group and weight checks work on single channels, so a blob with c = 4 and pack 8 counts as 32.
  const int channels = bottom.c * in_pack;
  int result = check_channels_split(kLayer, "input channels", channels, group_count);
  if (result == 0)
    result = check_weights_fit(kLayer, "weight_count", weight_count, output_channels, channels, group_count,
                               static_cast<int64_t>(kernel_w) * kernel_h);
  if (result != 0) return result;

  Mat padded;
  pad_input_for_kernel(bottom, padded, kernel_w, kernel_h, opt);
  if (padded.is_empty()) return kEmptyTensor;
  const int padded_extents[2] = {padded.w, padded.h};
  // The dilated extent is what a window covers: kernel 3 with dilation 2 covers 5 places.
  // fit_windows derives the output size from it.
  const int extents[2] = {dilation_w * (kernel_w - 1) + 1, dilation_h * (kernel_h - 1) + 1};
  const int strides[2] = {stride_w, stride_h};
  int out[2] = {0, 0};
  result = fit_windows(kLayer, 2, padded_extents, extents, strides, out);
  if (result != 0) return result;

  const bool depthwise = channels == group_count && group_count == output_channels;
  const int out_pack = pack_for(output_channels, opt.enable_packed_layout, widest_pack(L));
  // Unpacked input has direct depthwise kernels for the plain 3x3 cases alone; other unpacked
  // kernels and all wider groups use the group layers.
  if (!depthwise || (in_pack == 1 && !is_3x3_plain(*this, 1) && !is_3x3_plain(*this, 2))) {
    const int group_inputs = channels / group_count;
    const int group_outputs = output_channels / group_count;
    record(DepthwisePath::group_layers);
    return run_group_layers(padded, top, out[0], out[1], out_pack, 4u,
                            pack_for(group_inputs, opt.enable_packed_layout, widest_pack(L)),
                            pack_for(group_outputs, opt.enable_packed_layout, widest_pack(L)), false, opt);
  }

  // The depthwise kernels write the input's pack.
  DepthwiseKernelId id = DepthwiseKernelId::any_pack4;
  const void* table = weights.data;
  // This counts the weights from one output channel to the next. A plain 3x3 kernel has 9 unpacked
  // and 9 * 8 = 72 with pack 8.
  long table_values = kernel_w * kernel_h;
  bool inline_activation = false;
  if (in_pack > 1) {
    // A table of another pack interleaves the channels differently and would give wrong values, so
    // a mismatch ends the call.
    if (tables_.float_pack != in_pack) {
      diagnostic("%s: the input is packed by %d but the pipeline made %s (prepared with other packing options)", kLayer,
                 in_pack,
                 tables_.float_pack == 0   ? "no packed weights"
                 : tables_.float_pack == 4 ? "pack-4 weights"
                                           : "pack-8 weights");
      return kFailed;
    }
    table = weights_packed.data;
    table_values *= in_pack;
    if (in_pack == 8) {
      // The float16 table exists only for the 3x3 kernels of the AVX2
      // form; it serves whatever the forward's float16 option says.
      if (is_3x3_plain(*this, 1))
        id = tables_.float16 ? DepthwiseKernelId::conv3x3_s1_pack8_fp16 : DepthwiseKernelId::conv3x3_s1_pack8;
      else if (is_3x3_plain(*this, 2))
        id = tables_.float16 ? DepthwiseKernelId::conv3x3_s2_pack8_fp16 : DepthwiseKernelId::conv3x3_s2_pack8;
      else if (kernel_w == 5 && kernel_h == 5 && dilation_w == 1 && dilation_h == 1 && stride_w == 1 && stride_h == 1)
        id = DepthwiseKernelId::conv5x5_s1_pack8;
      else if (kernel_w == 5 && kernel_h == 5 && dilation_w == 1 && dilation_h == 1 && stride_w == 2 && stride_h == 2)
        id = DepthwiseKernelId::conv5x5_s2_pack8;
      else
        id = DepthwiseKernelId::any_pack8;
    } else if (is_3x3_plain(*this, 1)) {
      id = DepthwiseKernelId::conv3x3_s1_pack4;
    } else if (is_3x3_plain(*this, 2)) {
      id = DepthwiseKernelId::conv3x3_s2_pack4;
    } else {
      id = DepthwiseKernelId::any_pack4;
      // For this kernel the separate activation pass at the end is skipped, and the activation
      // travels in the plan. Running both would apply it twice.
      inline_activation = true;
    }
  } else {
    // The test for group layers already took away other unpacked kernels, so what is not stride 1
    // here is a plain 3x3 with stride 2.
    id = is_3x3_plain(*this, 1) ? DepthwiseKernelId::conv3x3_s1 : DepthwiseKernelId::conv3x3_s2;
  }
  const DepthwiseKernel kernel = form_kernel(L, id);
  if (kernel == nullptr) {
    diagnostic("%s: the %s form has no %s kernel", kLayer, form_name(L), depthwise_path_name(path_of(id)));
    return kFailed;
  }

  top.create(out[0], out[1], output_channels / in_pack, 4u * in_pack, in_pack, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  const std::vector<int> offsets = packed_tap_offsets(*this, padded.w);
  const FusedActivationArgs act = fused_activation_args(activation_kind, activation_args);
  DepthwisePlan plan;
  plan.input = static_cast<const float*>(padded.data);
  // channel_step counts packed elements, so it is multiplied by the pack to give a distance in
  // floats.
  plan.input_channel_floats = static_cast<long>(padded.channel_step) * in_pack;
  plan.in_w = padded.w;
  plan.output = static_cast<float*>(top.data);
  plan.output_channel_floats = static_cast<long>(top.channel_step) * in_pack;
  plan.out_w = out[0];
  plan.out_h = out[1];
  plan.weights = table;
  plan.weight_channel_values = table_values;
  plan.bias = bias_present != 0 ? static_cast<const float*>(bias.data) : nullptr;
  plan.stride_w = stride_w;
  plan.stride_h = stride_h;
  // The plan points into offsets, and run points to the plan. Both locals stay in scope until
  // parallel_for has returned.
  plan.tap_offsets = offsets.data();
  plan.taps = kernel_w * kernel_h;
  plan.activation_kind = act.kind;
  plan.activation_a = act.a;
  plan.activation_b = act.b;
  FloatKernelRun run{kernel, &plan};
  // A multiply-add per tap and lane of every output place.
  const long channel_work = static_cast<long>(out[0]) * out[1] * plan.taps * in_pack;
  // The loop runs over packed channels: 32 output channels with pack 8 make four calls.
  parallel_for(top.c, opt.thread_count, channel_work, run_float_channel, &run);
  record(path_of(id));
  // The path is recorded once the kernel has run; the activation layer then works on the finished
  // output, unless the kernel already handled the activation.
  return inline_activation ? 0 : activate_afterwards(top, opt);
}

// Runs each group's layer on a view of the padded input and gathers the results in top. The layers
// may need another pack than the whole blob, so input and output are repacked around them where
// the packs differ.
template <CpuLevel L>
int LayerForm<ConvolutionDepthWise, L>::run_group_layers(const Mat& padded, Mat& top, int out_w, int out_h,
                                                         int out_pack, size_t out_scalar_bytes, int group_in_pack,
                                                         int group_out_pack, bool parallel,
                                                         const RunOptions& opt) const {
  // create_pipeline makes these layers only when no packed table or plain 3x3 kernel serves, so
  // their number is checked before they are indexed.
  if (static_cast<int>(group_layers.size()) != group_count || tables_.group_layers != group_count) {
    diagnostic(
        "%s: this input runs one Convolution layer per group, which the pipeline did not make (prepared with "
        "other options)",
        kLayer);
    return kFailed;
  }
  RunOptions scratch_opt = opt;
  scratch_opt.tensor_allocator = opt.scratch_allocator;
  const int channels = padded.c * padded.pack_count;
  const int group_inputs = channels / group_count;
  const int group_outputs = output_channels / group_count;

  Mat input = padded;
  // Splitting into views needs whole packs per group. With 4 groups of 4 channels a pack-8 element
  // would span two groups, so such an input is brought to the group pack first.
  if (group_in_pack != padded.pack_count) {
    repack_tensor(padded, input, group_in_pack, scratch_opt);
    if (input.is_empty()) return kEmptyTensor;
  }
  top.create(out_w, out_h, output_channels / out_pack, out_scalar_bytes * out_pack, out_pack, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  // staged starts as another handle on top's storage, and in that case the groups write straight
  // into the final output.
  Mat staged = top;
  // With 4 groups and 24 outputs the whole can have pack 8, but 6 outputs per group allow only
  // pack 1. The groups then fill a scratch blob that is repacked at the end.
  if (group_out_pack != out_pack) {
    staged = Mat();
    staged.create(out_w, out_h, output_channels / group_out_pack, out_scalar_bytes * group_out_pack, group_out_pack,
                  opt.scratch_allocator);
    if (staged.is_empty()) return kEmptyTensor;
  }

  // Each group writes its own slot, so parallel groups need no lock and every return code is kept
  // until all have finished.
  std::vector<int> results(static_cast<size_t>(group_count), 0);
  auto run_group = [&](int g) {
    // The pack divides the channels of a group, so the divisions are exact. With 16 inputs per
    // group and pack 8, group 3 starts at packed channel 48 / 8 = 6 and takes 2.
    const Mat in_view = input.channels_view(g * group_inputs / group_in_pack, group_inputs / group_in_pack);
    const Mat out_view = staged.channels_view(g * group_outputs / group_out_pack, group_outputs / group_out_pack);
    RunOptions group_opt = opt;
    // The layer is offered the view as its output, with the view's own allocator. If it still
    // returns other storage, place_group_result copies the values over.
    group_opt.tensor_allocator = out_view.allocator;
    Mat result = out_view;
    int code = group_layers[static_cast<size_t>(g)]->forward(in_view, result, group_opt);
    if (code == 0) code = place_group_result(result, out_view, scratch_opt);
    results[static_cast<size_t>(g)] = code;
  };
  // The int8 route asks for groups in parallel, while the float route runs them one after another
  // and passes the thread count on to each layer.
  if (parallel) {
    parallel_run(group_count, opt.thread_count, run_group);
  } else {
    for (int g = 0; g < group_count; ++g) run_group(g);
  }
  // The first failing group in index order decides the code, so the result does not depend on
  // thread timing.
  for (int code : results)
    if (code != 0) return code;

  if (staged.data != top.data) {
    Mat repacked;
    // Differing pointers mean that a scratch blob was used. This last repack takes opt and not
    // scratch_opt, because its result becomes the caller's output.
    repack_tensor(staged, repacked, out_pack, opt);
    if (repacked.is_empty()) return kEmptyTensor;
    top = repacked;
  }
  return 0;
}

// Quantizes float input where needed, brings it to pack 1 or 8 and picks one of four routes: the
// generic int8 loop, group layers, the pack-8 kernel or an unpacked 3x3 kernel. Input that is
// already int8 skips the quantizing. The output is int8 or float32 depending on int8_scale_mode.
template <CpuLevel L>
int LayerForm<ConvolutionDepthWise, L>::forward_x86_int8(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  const int in_pack = bottom.pack_count;
  // The size of one value tells float32 (4) from int8 (1) whatever the pack. A pack count of zero
  // is kept out of the division and is rejected below.
  const size_t scalar_bytes = in_pack > 0 ? bottom.elem_bytes / static_cast<size_t>(in_pack) : 0;
  if (bottom.is_empty() || bottom.ndims != 3 || (scalar_bytes != 1 && scalar_bytes != 4) ||
      bottom.elem_bytes != scalar_bytes * static_cast<size_t>(in_pack) ||
      !(in_pack == 1 || in_pack == 4 || in_pack == 8)) {
    if (bottom.pack_count == 1) return ConvolutionDepthWise::forward_int8(bottom, top, opt);
    diagnostic("%s int8 forward takes three-dimensional float32 or int8 blobs packed by 1, 4 or 8", kLayer);
    return kFailed;
  }
  const int channels = bottom.c * in_pack;
  if (channels % group_count != 0 || output_channels % group_count != 0) {
    diagnostic("%s int8 forward: %d input and %d output channels do not split into %d groups", kLayer, channels,
               output_channels, group_count);
    return kEmptyTensor;
  }
  int result = check_weights_fit(kLayer, "weight_count", weight_count, output_channels, channels, group_count,
                                 static_cast<int64_t>(kernel_w) * kernel_h);
  if (result != 0) return result;
  const bool int8_output = int8_scale_mode > 100;
  // Scales are read by group index further down, so each needed array must hold at least one value
  // per group.
  if (value_count(weight_scales) < group_count || value_count(input_scales) < group_count ||
      (int8_output && value_count(output_scales) < group_count)) {
    diagnostic("%s int8 forward without its scales (int8_scale_mode %d)", kLayer, int8_scale_mode);
    return kFailed;
  }
  RunOptions scratch_opt = opt;
  scratch_opt.tensor_allocator = opt.scratch_allocator;
  const int group_inputs = channels / group_count;
  const int group_outputs = output_channels / group_count;
  const bool depthwise = channels == group_count && group_count == output_channels;

  // int8 data arrives unpacked or packed by 8; the quantizer's own choice
  // is brought there too.
  const int int8_pack = opt.enable_packed_layout && (depthwise ? channels : group_inputs) % 8 == 0 ? 8 : 1;
  Mat quantized = bottom;
  if (scalar_bytes == 4) {
    // Scales are stored per group but applied per channel. With 32 channels in 4 groups there are
    // 8 inputs per group, so channel 17 takes scale 17 / 8 = 2.
    Mat channel_scales(channels, 4u, opt.scratch_allocator);
    if (channel_scales.is_empty()) return kEmptyTensor;
    for (int c = 0; c < channels; ++c)
      static_cast<float*>(channel_scales.data)[c] = static_cast<const float*>(input_scales.data)[c / group_inputs];
    quantize_tensor(bottom, quantized, channel_scales, scratch_opt);
    // An int8 blob has one byte per lane, so its element size must equal its pack count.
    if (quantized.is_empty() || quantized.elem_bytes != static_cast<size_t>(quantized.pack_count)) return kEmptyTensor;
  }
  if (quantized.pack_count != int8_pack) {
    Mat repacked;
    repack_tensor(quantized, repacked, int8_pack, scratch_opt);
    if (repacked.is_empty()) return kEmptyTensor;
    quantized = repacked;
  }

  // The unpacked 3x3 kernels are used with activation kinds 0 and 1. Other unpacked depthwise
  // cases go to the generic loop, which gets the unpadded blob and therefore has to run before the
  // padding step.
  if (depthwise && int8_pack == 1 &&
      !((is_3x3_plain(*this, 1) || is_3x3_plain(*this, 2)) && (activation_kind == 0 || activation_kind == 1))) {
    record(DepthwisePath::any_int8);
    return ConvolutionDepthWise::forward_int8(quantized, top, opt);
  }

  Mat padded;
  // Padding comes after quantizing, so the kernels read borders that are int8 like the rest of the
  // input.
  pad_input_for_kernel(quantized, padded, kernel_w, kernel_h, opt);
  if (padded.is_empty()) return kEmptyTensor;
  const int padded_extents[2] = {padded.w, padded.h};
  const int extents[2] = {dilation_w * (kernel_w - 1) + 1, dilation_h * (kernel_h - 1) + 1};
  const int strides[2] = {stride_w, stride_h};
  int out[2] = {0, 0};
  result = fit_windows(kLayer, 2, padded_extents, extents, strides, out);
  if (result != 0) return result;
  // This is the size of one output value: one byte when requantized, four when returned as
  // float32.
  const size_t out_scalar = int8_output ? 1u : 4u;

  if (!depthwise) {
    // Int8 results are packed by 8 and float32 results by 4. The whole output and a single group
    // are tested separately, since 16 outputs in 4 groups pack by 8 as a whole but not per group.
    const int out_unit = int8_output ? 8 : 4;
    const int out_pack = opt.enable_packed_layout && output_channels % out_unit == 0 ? out_unit : 1;
    const int group_out_pack = opt.enable_packed_layout && group_outputs % out_unit == 0 ? out_unit : 1;
    record(DepthwisePath::group_layers_int8);
    return run_group_layers(padded, top, out[0], out[1], out_pack, out_scalar, int8_pack, group_out_pack, true, opt);
  }

  const int out_pack = int8_pack;
  top.create(out[0], out[1], output_channels / out_pack, out_scalar * out_pack, out_pack, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  const FusedActivationArgs act = fused_activation_args(activation_kind, activation_args);
  // The plan fields set here serve both the pack-8 and the 3x3 kernels; weights, taps and factors
  // are filled in by the branch that uses them.
  DepthwiseInt8Plan plan;
  plan.input = static_cast<const signed char*>(padded.data);
  plan.input_channel_bytes = static_cast<long>(padded.channel_step) * padded.elem_bytes;
  plan.in_w = padded.w;
  plan.output = top.data;
  plan.output_channel_values = static_cast<long>(top.channel_step);
  plan.out_w = out[0];
  plan.out_h = out[1];
  plan.bias = bias_present != 0 ? static_cast<const float*>(bias.data) : nullptr;
  plan.weight_scales = static_cast<const float*>(weight_scales.data);
  plan.input_scales = static_cast<const float*>(input_scales.data);
  // Null marks float32 output, where no output scale is needed.
  plan.output_scales = int8_output ? static_cast<const float*>(output_scales.data) : nullptr;
  plan.stride_w = stride_w;
  plan.stride_h = stride_h;
  plan.activation_kind = act.kind;
  plan.activation_a = act.a;
  plan.activation_b = act.b;

  if (out_pack == 8) {
    // The plain weights are not interleaved by 8, so without the table this input cannot run.
    if (!tables_.int8_pack8) {
      diagnostic(
          "%s: the int8 input is packed by 8 but the pipeline made no pack-8 int8 weights (prepared with "
          "packing off)",
          kLayer);
      return kFailed;
    }
    const std::vector<int> offsets = packed_tap_offsets(*this, padded.w);
    plan.weights = static_cast<const signed char*>(weights_int8_pack8.data);
    plan.weight_channel_values = static_cast<long>(kernel_w) * kernel_h * 8;
    plan.tap_offsets = offsets.data();
    plan.taps = kernel_w * kernel_h;
    Int8KernelRun run{depthwise_any_int8_pack8, &plan};
    parallel_for(top.c, opt.thread_count, run_int8_channel, &run);
    record(DepthwisePath::any_int8_pack8);
    // The activation is passed in the plan, and the separate activation layer is not run on this
    // route.
    return 0;
  }

  // The 3x3 kernels take the factor d of each channel made here.
  std::vector<float> factors(static_cast<size_t>(output_channels));
  // The factor undoes both scales: a weight scale of 0.5 and an input scale of 20 give 1 / 10 =
  // 0.1. A zero weight scale gives 0 and avoids the division.
  for (int c = 0; c < output_channels; ++c) {
    const float ws = plan.weight_scales[c];
    factors[static_cast<size_t>(c)] = ws == 0.f ? 0.f : 1.f / (ws * plan.input_scales[c]);
  }
  // The plain 3x3 test above already made both strides equal and either 1 or 2, so one value is
  // enough to choose the kernel.
  const int stride = stride_w;
  plan.factors = factors.data();
  plan.weights = static_cast<const signed char*>(weights.data);
  plan.weight_channel_values = 9;
  Int8KernelRun run{depthwise_3x3_int8_kernel(stride, int8_output), &plan};
  parallel_for(top.c, opt.thread_count, run_int8_channel, &run);
  record(stride == 1 ? (int8_output ? DepthwisePath::int8_3x3_s1_requant : DepthwisePath::int8_3x3_s1_dequant)
                     : (int8_output ? DepthwisePath::int8_3x3_s2_requant : DepthwisePath::int8_3x3_s2_dequant));
  return activate_afterwards(top, opt);
}

// Takes the kernel, and the bias if there is one, from the input blobs and runs them through a
// temporary layer of the same type. The layer is prepared and destroyed in each call, so a
// repeated call pays for the whole preparation again.
template <CpuLevel L>
int LayerForm<ConvolutionDepthWise, L>::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                                      const RunOptions& opt) const {
  const size_t needed = bias_present != 0 ? 3 : 2;
  if (weights_from_inputs == 0 || bottoms.size() < needed || tops.empty()) {
    diagnostic("%s with its kernel from inputs needs data, kernel%s blobs, got %zu", kLayer,
               bias_present != 0 ? " and bias" : "", bottoms.size());
    return kFailed;
  }
  RunOptions scratch_opt = opt;
  scratch_opt.tensor_allocator = opt.scratch_allocator;
  // The kernel and bias blobs are read in their plain order: packed ones
  // are unpacked first.
  Mat blobs[2];
  // Index 0 is the signal, which goes to the temporary layer as it is; the loop covers the kernel
  // at 1 and the bias at 2.
  for (size_t i = 1; i < needed; ++i) {
    const Mat& blob = bottoms[i];
    if (blob.is_empty() || blob.pack_count < 1 || blob.elem_bytes != 4u * static_cast<size_t>(blob.pack_count)) {
      diagnostic("%s takes float32 kernel and bias blobs", kLayer);
      return kFailed;
    }
    Mat plain = blob;
    if (blob.pack_count != 1) {
      repack_tensor(blob, plain, 1, scratch_opt);
      if (plain.is_empty()) return kEmptyTensor;
    }
    if (i == 1) {
      // The kernel keeps its shape because w, h and c are read from it below, while the bias is
      // needed only as a flat list.
      blobs[0] = plain;
    } else {
      flatten_tensor(plain, blobs[1], opt);
      if (blobs[1].is_empty()) return kEmptyTensor;
      read_as_unpacked(blobs[1]);
    }
  }
  const Mat& kernel_blob = blobs[0];
  Mat flat_kernel;
  // Flattening puts the weights in one consecutive run without gaps between channels, the form in
  // which a model file would supply them.
  flatten_tensor(kernel_blob, flat_kernel, opt);
  if (flat_kernel.is_empty()) return kEmptyTensor;
  read_as_unpacked(flat_kernel);
  // The output channel count comes from the kernel blob and not from the layer's parameter. The
  // blob was unpacked above, so c counts single channels.
  const int channels_out = kernel_blob.c;
  const int data_channels = bottoms[0].c * bottoms[0].pack_count;
  int checked = check_channels_split(kLayer, "kernel blob output channels", channels_out, group_count);
  if (checked == 0) checked = check_channels_split(kLayer, "input channels", data_channels, group_count);
  if (checked == 0)
    checked = check_weights_fit(kLayer, "kernel blob value count", value_count(flat_kernel), channels_out,
                                data_channels, group_count, static_cast<int64_t>(kernel_blob.w) * kernel_blob.h);
  if (checked != 0) return checked;
  // A longer bias blob is accepted, but a shorter one would leave output channels without a value.
  if (bias_present != 0 && value_count(blobs[1]) < channels_out) {
    diagnostic("%s bias blob holds %lld values for %d output channels", kLayer,
               static_cast<long long>(value_count(blobs[1])), channels_out);
    return kFailed;
  }

  Layer* once = make_layer_by_index(LayerType::ConvolutionDepthWise);
  if (once == nullptr) return kFailed;
  ParamDict pd;
  pd.set_int(0, channels_out);
  pd.set_int(1, kernel_blob.w);
  pd.set_int(11, kernel_blob.h);
  pd.set_int(2, dilation_w);
  pd.set_int(12, dilation_h);
  pd.set_int(3, stride_w);
  pd.set_int(13, stride_h);
  pd.set_int(4, pad_left);
  pd.set_int(15, pad_right);
  pd.set_int(14, pad_top);
  pd.set_int(16, pad_bottom);
  pd.set_float(18, pad_fill_value);
  pd.set_int(5, bias_present);
  // The weight count is taken from the actual blob, so the temporary layer derives the same input
  // channels per group as the check above.
  pd.set_int(6, static_cast<int>(value_count(flat_kernel)));
  pd.set_int(7, group_count);
  // Kernels from inputs run in float: no scales come with them.
  pd.set_int(9, activation_kind);
  if (!activation_args.is_empty()) pd.set_array(10, activation_args);
  // Without a bias the second entry stays an empty Mat, and bias_present = 0 in pd tells the layer
  // so.
  const Mat list[2] = {flat_kernel, blobs[1]};
  const ModelBinFromMatArray mb(list);
  // Each step needs the one before it, so the first failure skips the rest.
  int result = once->load_param(pd);
  if (result == 0) result = once->load_model(mb);
  if (result == 0) result = once->create_pipeline(opt);
  if (result == 0) result = once->forward(bottoms[0], tops[0], opt);
  // Cleanup runs after a failure too. An error from the run takes precedence over one from
  // destroying.
  const int destroyed = once->destroy_pipeline(opt);
  delete once;
  return result != 0 ? result : destroyed;
}

// The member templates are defined in this source file, so each level must be instantiated here
// for other translation units to link against it.
template class LayerForm<ConvolutionDepthWise, CpuLevel::sse2>;
template class LayerForm<ConvolutionDepthWise, CpuLevel::avx>;
template class LayerForm<ConvolutionDepthWise, CpuLevel::avx2>;

VORN_DEFINE_LAYER_CLASSES(ConvolutionDepthWise, cpu_forms);

}  // namespace vorn
