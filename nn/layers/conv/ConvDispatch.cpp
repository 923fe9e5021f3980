/*
 * Decides which kernel computes a convolution and which weight arrangement goes with it. The
 * choice starts from the CPU level, the layer's geometry and the packs of both blobs; kernel_built
 * then tells whether a form has the chosen kernel, and kernel_in_place_of names a substitute for
 * the same packs. arrangement_read_by answers from the kernel, prepared_arrangement from the
 * geometry before an output size is known, so the two have to be kept in step. Nothing here holds
 * state: results depend on the arguments alone.
 */
#include "nn/layers/conv/ConvDispatch.h"

#include "nn/layers/conv/Convolution.h"
#include "nn/layers/conv/PackedWeightLayout.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

// The strings are literals, so the caller frees nothing. The switch has no default; the return
// after it serves a value outside the listed kernels.
const char* conv_kernel_name(ConvKernel kernel) {
  switch (kernel) {
    case ConvKernel::none: return "none";
    case ConvKernel::reference: return "reference";
    case ConvKernel::inner_product: return "inner product";
    case ConvKernel::dilation_path: return "dilation path";
    case ConvKernel::direct_pack1: return "conv_direct_pack1";
    case ConvKernel::direct_pack4: return "conv_direct_pack4";
    case ConvKernel::direct_pack1to4: return "conv_direct_pack1to4";
    case ConvKernel::direct_pack4to1: return "conv_direct_pack4to1";
    case ConvKernel::direct_pack8: return "conv_direct_pack8";
    case ConvKernel::direct_pack1to8: return "conv_direct_pack1to8";
    case ConvKernel::direct_pack4to8: return "conv_direct_pack4to8";
    case ConvKernel::direct_pack8to1: return "conv_direct_pack8to1";
    case ConvKernel::direct_pack8to4: return "conv_direct_pack8to4";
    case ConvKernel::im2col_gemm: return "conv_im2col_gemm";
    case ConvKernel::conv1x1_s1_pack4: return "conv_1x1_s1_pack4";
    case ConvKernel::conv1x1_s2_pack4: return "conv_1x1_s2_pack4";
    case ConvKernel::conv1x1_s1_pack8: return "conv_1x1_s1_pack8";
    case ConvKernel::conv1x1_s2_pack8: return "conv_1x1_s2_pack8";
    case ConvKernel::conv1x1_s1_pack8_fp16w: return "conv_1x1_s1_pack8_fp16w";
    case ConvKernel::conv1x1_s2_pack8_fp16w: return "conv_1x1_s2_pack8_fp16w";
    case ConvKernel::conv3x3_s1_pack8to1: return "conv_3x3_s1_pack8to1";
    case ConvKernel::conv3x3_s1_pack8: return "conv_3x3_s1_pack8";
    case ConvKernel::conv3x3_s1_pack1to8: return "conv_3x3_s1_pack1to8";
    case ConvKernel::conv3x3_s2_pack1to8: return "conv_3x3_s2_pack1to8";
    case ConvKernel::conv3x3_s1_pack1to4: return "conv_3x3_s1_pack1to4";
    case ConvKernel::conv3x3_s2_pack1to4: return "conv_3x3_s2_pack1to4";
    case ConvKernel::conv2x2_s1_pack8: return "conv_2x2_s1_pack8";
    case ConvKernel::conv2x2_s1_pack8_fp16w: return "conv_2x2_s1_pack8_fp16w";
    case ConvKernel::winograd_pack1: return "conv_3x3_s1_winograd_pack1";
    case ConvKernel::winograd_pack8: return "conv_3x3_s1_winograd_pack8";
    case ConvKernel::winograd_int8: return "conv_3x3_s1_winograd_int8";
    case ConvKernel::conv1x1_s1_pack8to4_int8: return "conv_1x1_s1_pack8to4_int8";
    case ConvKernel::conv1x1_s2_pack8to4_int8: return "conv_1x1_s2_pack8to4_int8";
    case ConvKernel::im2col_gemm_pack8to4_int8: return "conv_im2col_gemm_pack8to4_int8";
    case ConvKernel::im2col_gemm_int8_dequant: return "conv_im2col_gemm_int8_dequant";
    case ConvKernel::im2col_gemm_int8_requant: return "conv_im2col_gemm_int8_requant";
    case ConvKernel::direct_int8: return "conv_direct_int8";
    case ConvKernel::direct_pack1to4_int8: return "conv_direct_pack1to4_int8";
    case ConvKernel::direct_pack8to1_int8: return "conv_direct_pack8to1_int8";
    case ConvKernel::direct_pack8to4_int8: return "conv_direct_pack8to4_int8";
  }
  return "none";
}

int conv_pack(CpuLevel form, int channels, const RunOptions& opt) {
  // A pack of 1 on both sides sends choose_conv_kernel to pack1_row, so turning packed layout off
  // also rules out the pack 4 and pack 8 kernels.
  if (!opt.enable_packed_layout) return 1;
  return direct_pack_for(form, channels);
}

ConvGeometry ConvGeometry::of(const Convolution& layer) {
  // The values are matched by position, so this order must follow ConvGeometry's own; a swap of
  // two values of one type would still compile.
  return {layer.kernel_width, layer.kernel_height, layer.dilation_x,  layer.dilation_y,
          layer.stride_x,     layer.stride_y,      layer.num_input(), layer.output_channels};
}

ConvKernel direct_kernel_for(int in_pack, int out_pack) {
  // Packs are single digits, so the two make a readable key: input pack 4 and output pack 8 give
  // 48. A pair outside the nine listed gives none, which the caller has to handle.
  switch (in_pack * 10 + out_pack) {
    case 11: return ConvKernel::direct_pack1;
    case 44: return ConvKernel::direct_pack4;
    case 14: return ConvKernel::direct_pack1to4;
    case 41: return ConvKernel::direct_pack4to1;
    case 88: return ConvKernel::direct_pack8;
    case 18: return ConvKernel::direct_pack1to8;
    case 48: return ConvKernel::direct_pack4to8;
    case 81: return ConvKernel::direct_pack8to1;
    case 84: return ConvKernel::direct_pack8to4;
    default: return ConvKernel::none;
  }
}

namespace {

ConvKernel pack1_row(const ConvGeometry& g, int in_channels, int outw, int outh, const RunOptions& opt) {
  // All limits must hold together: 16 input channels, 16 outputs and an 8 x 8 output pass, while a
  // 7 x 8 output falls through to the next test.
  if (g.is(3, 1) && opt.enable_winograd_conv && in_channels >= 16 && g.num_output >= 16 && outw >= 8 && outh >= 8)
    return ConvKernel::winograd_pack1;
  // Reached by strided and non-square kernels too, since the dilation alone decides here. A
  // dilation other than 1 on either axis leaves the direct kernel.
  if (g.dilation_x == 1 && g.dilation_y == 1) return ConvKernel::im2col_gemm;
  return ConvKernel::direct_pack1;
}

}  // namespace

// Picks by pack pair first and by geometry second, with the direct kernel of the pair as the
// fallback when no special shape matches. The answer is a preference: it does not consult
// kernel_built.
ConvKernel choose_conv_kernel(CpuLevel form, const ConvGeometry& g, int in_pack, int out_pack, int in_channels,
                              int outw, int outh, const RunOptions& opt) {
  const bool wide = form != CpuLevel::sse2;
  // The sse2 form has no kernel with eight lanes on either side, so such a pair ends here and the
  // pack 8 cases below need no test of their own for it.
  if (!wide && (in_pack == 8 || out_pack == 8)) return ConvKernel::none;
  // Float16 weights need both the avx2 form and the option. prepared_arrangement repeats this
  // condition and must change with it, or a kernel would be given blocks in the other number
  // format.
  const bool fp16 = form == CpuLevel::avx2 && opt.enable_fp16_weights;
  switch (in_pack * 10 + out_pack) {
    case 88:
      if (g.is(3, 1))
        return in_channels >= 16 && g.num_output >= 16 ? ConvKernel::winograd_pack8 : ConvKernel::conv3x3_s1_pack8;
      if (g.is(2, 1)) return fp16 ? ConvKernel::conv2x2_s1_pack8_fp16w : ConvKernel::conv2x2_s1_pack8;
      if (g.is(1, 1)) return fp16 ? ConvKernel::conv1x1_s1_pack8_fp16w : ConvKernel::conv1x1_s1_pack8;
      if (g.is(1, 2)) return fp16 ? ConvKernel::conv1x1_s2_pack8_fp16w : ConvKernel::conv1x1_s2_pack8;
      return ConvKernel::direct_pack8;
    case 81: return g.is(3, 1) ? ConvKernel::conv3x3_s1_pack8to1 : ConvKernel::direct_pack8to1;
    case 44:
      if (g.is(1, 1)) return ConvKernel::conv1x1_s1_pack4;
      if (g.is(1, 2)) return ConvKernel::conv1x1_s2_pack4;
      return ConvKernel::direct_pack4;
    case 18:
      if (g.is(3, 1)) return ConvKernel::conv3x3_s1_pack1to8;
      if (g.is(3, 2)) return ConvKernel::conv3x3_s2_pack1to8;
      return ConvKernel::direct_pack1to8;
    case 14:
      if (g.is(3, 1)) return ConvKernel::conv3x3_s1_pack1to4;
      if (g.is(3, 2)) return ConvKernel::conv3x3_s2_pack1to4;
      return ConvKernel::direct_pack1to4;
    case 11: return pack1_row(g, in_channels, outw, outh, opt);
    // Pairs 41, 48 and 84 have no special shapes and go straight to their direct kernels; an
    // unlisted pair becomes none.
    default: return direct_kernel_for(in_pack, out_pack);
  }
}

// Tells which forms can run a kernel. A kernel added to the enum has to be added here as well,
// since an unlisted one counts as not built.
bool kernel_built(CpuLevel form, ConvKernel kernel) {
  switch (kernel) {
    case ConvKernel::direct_pack1:
    case ConvKernel::direct_pack4:
    case ConvKernel::direct_pack1to4:
    case ConvKernel::direct_pack4to1:
    case ConvKernel::im2col_gemm:
    case ConvKernel::winograd_pack1:
    case ConvKernel::conv3x3_s1_pack1to4:
    case ConvKernel::conv3x3_s2_pack1to4:
    case ConvKernel::conv1x1_s1_pack4:
    case ConvKernel::conv1x1_s2_pack4: return true;
    case ConvKernel::direct_pack8:
    case ConvKernel::direct_pack1to8:
    case ConvKernel::direct_pack4to8:
    case ConvKernel::direct_pack8to1:
    case ConvKernel::direct_pack8to4:
    case ConvKernel::conv1x1_s1_pack8:
    case ConvKernel::conv1x1_s2_pack8:
    case ConvKernel::conv3x3_s1_pack8to1: return form != CpuLevel::sse2;
    case ConvKernel::conv1x1_s1_pack8_fp16w:
    case ConvKernel::conv1x1_s2_pack8_fp16w: return form == CpuLevel::avx2;
    // The pack 8 Winograd kernel: AVX and AVX2 forms.
    case ConvKernel::winograd_pack8: return form != CpuLevel::sse2;
    // The 3x3 pack 1 to 8 and pack 8 kernels.
    case ConvKernel::conv3x3_s1_pack1to8:
    case ConvKernel::conv3x3_s2_pack1to8:
    case ConvKernel::conv3x3_s1_pack8: return form != CpuLevel::sse2;
    case ConvKernel::conv2x2_s1_pack8: return form != CpuLevel::sse2;
    case ConvKernel::conv2x2_s1_pack8_fp16w: return form == CpuLevel::avx2;
    // The int8 path's kernels: every form has them on 128-bit vectors.
    case ConvKernel::winograd_int8:
    case ConvKernel::conv1x1_s1_pack8to4_int8:
    case ConvKernel::conv1x1_s2_pack8to4_int8:
    case ConvKernel::im2col_gemm_pack8to4_int8:
    case ConvKernel::im2col_gemm_int8_dequant:
    case ConvKernel::im2col_gemm_int8_requant:
    case ConvKernel::direct_int8:
    case ConvKernel::direct_pack1to4_int8:
    case ConvKernel::direct_pack8to1_int8:
    case ConvKernel::direct_pack8to4_int8: return form != CpuLevel::base;
    // none, reference, inner_product and dilation_path end here: they do not count as built
    // kernels for any form.
    default: return false;
  }
}

// The substitute keeps the same pack pair, so the blobs need no repacking: winograd_pack8 with
// packs 8 and 8 becomes direct_pack8. winograd_pack1 goes to im2col_gemm instead, which reads the
// arrangement prepared_arrangement gives for an undilated unpacked layer.
ConvKernel kernel_in_place_of(CpuLevel form, ConvKernel kernel, int in_pack, int out_pack) {
  if (kernel == ConvKernel::winograd_pack1 && kernel_built(form, ConvKernel::im2col_gemm))
    return ConvKernel::im2col_gemm;
  return direct_kernel_for(in_pack, out_pack);
}

// Must agree with what each kernel does, or the activation is run twice or not at all: a leaky
// ReLU with slope 0.5 run twice turns -2 into -1 and then -0.5. The direct kernels with a pack 8
// output are not in the list, so theirs is a separate step.
bool kernel_applies_activation(ConvKernel kernel) {
  switch (kernel) {
    case ConvKernel::direct_pack1:
    case ConvKernel::direct_pack4:
    case ConvKernel::direct_pack1to4:
    case ConvKernel::direct_pack4to1:
    case ConvKernel::direct_pack8to1:
    case ConvKernel::direct_pack8to4: return true;
    default: return false;
  }
}

// Weights stored in another arrangement than the one named here would be read with the wrong order
// or number format, so a kernel and its case must change together.
ConvArrangement arrangement_read_by(ConvKernel kernel) {
  switch (kernel) {
    case ConvKernel::direct_pack1: return ConvArrangement::loaded;
    case ConvKernel::im2col_gemm: return ConvArrangement::im2col;
    case ConvKernel::conv1x1_s1_pack4:
    case ConvKernel::conv1x1_s2_pack4:
    case ConvKernel::conv1x1_s1_pack8:
    case ConvKernel::conv1x1_s2_pack8: return ConvArrangement::conv1x1;
    case ConvKernel::conv1x1_s1_pack8_fp16w:
    case ConvKernel::conv1x1_s2_pack8_fp16w: return ConvArrangement::conv1x1_fp16;
    case ConvKernel::winograd_pack1: return ConvArrangement::winograd_pack1;
    case ConvKernel::winograd_pack8: return ConvArrangement::winograd_pack8;
    case ConvKernel::conv2x2_s1_pack8_fp16w: return ConvArrangement::conv2x2_fp16;
    // Takes in the 3x3 kernels other than Winograd, the float32 2x2 kernel and the direct kernels
    // other than direct_pack1.
    default: return ConvArrangement::packed;
  }
}

// No output size is passed in, so the size test of pack1_row cannot be repeated and neither
// Winograd arrangement is ever returned. An unpacked 3x3 layer with 16 channels on both sides gets
// im2col here even where winograd_pack1 is chosen later.
ConvArrangement prepared_arrangement(CpuLevel form, const ConvGeometry& g, int in_pack, int out_pack,
                                     const RunOptions& opt, bool generic_only) {
  const bool unpacked = in_pack == 1 && out_pack == 1;
  // The generic choice matches the direct kernels: direct_pack1 reads the loaded weights, the
  // other pack pairs read the packed layout.
  if (generic_only) return unpacked ? ConvArrangement::loaded : ConvArrangement::packed;
  if (!opt.enable_packed_layout || unpacked) {
    // Holds for a square kernel at stride 1 with one dilation other than 1 on both axes, with
    // packed layout off. A 3x3 kernel with dilation 2 then keeps its loaded weights; with packed
    // layout on, the same unpacked layer gets im2col.
    const bool substitute = !opt.enable_packed_layout && g.kernel_w == g.kernel_h && g.dilation_x != 1 &&
                            g.dilation_x == g.dilation_y && g.stride_x == 1 && g.stride_y == 1;
    if (substitute || !kernel_built(form, ConvKernel::im2col_gemm)) return ConvArrangement::loaded;
    return ConvArrangement::im2col;
  }
  const bool one_by_one = g.is(1, 1) || g.is(1, 2);
  // Asking about the stride 1 kernel covers stride 2 as well: kernel_built gives both the same
  // answer, and both read the same arrangement.
  if (in_pack == 4 && out_pack == 4 && one_by_one && kernel_built(form, ConvKernel::conv1x1_s1_pack4))
    return ConvArrangement::conv1x1;
  if (in_pack == 8 && out_pack == 8 && one_by_one) {
    // The outer test settles the number format before the inner one asks for a kernel, so with
    // float16 weights on, the avx2 form never falls back to the float32 1x1 blocks.
    if (form == CpuLevel::avx2 && opt.enable_fp16_weights) {
      if (kernel_built(form, ConvKernel::conv1x1_s1_pack8_fp16w)) return ConvArrangement::conv1x1_fp16;
    } else if (kernel_built(form, ConvKernel::conv1x1_s1_pack8)) {
      return ConvArrangement::conv1x1;
    }
  }
  // Float16 2x2 blocks (AVX2); the float32 2x2 kernel reads the packed layout.
  if (in_pack == 8 && out_pack == 8 && g.is(2, 1) && form == CpuLevel::avx2 && opt.enable_fp16_weights &&
      kernel_built(form, ConvKernel::conv2x2_s1_pack8_fp16w))
    return ConvArrangement::conv2x2_fp16;
  // What is left is packed on at least one side, and its direct and 3x3 kernels share this layout,
  // so changing between those kernels needs no new weights.
  return ConvArrangement::packed;
}

}  // namespace vorn
