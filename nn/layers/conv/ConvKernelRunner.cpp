/*
 * Turns a chosen ConvKernel into the call that computes it, and checks beforehand whether a weight
 * Mat has the layout such a kernel reads. run_conv_kernel unpacks the operands once, picks the
 * bias, and switches to a function whose extra arguments (stride, float16 or float32) come from
 * the enumerator. The kernels get raw weights without checking the layout here, so
 * arrangement_fits is the place where a mismatch shows up, by comparing the Mat's dimensions,
 * element size and pack with those computed from the layer's geometry.
 */
#include "nn/layers/conv/ConvKernelRunner.h"

#include "nn/layers/conv/Conv1x1Gemm.h"
#include "nn/layers/conv/Conv2x2Pack8.h"
#include "nn/layers/conv/Conv3x3Pack1to4.h"
#include "nn/layers/conv/Conv3x3Pack1to8.h"
#include "nn/layers/conv/Conv3x3Pack8.h"
#include "nn/layers/conv/Conv3x3Pack8to1.h"
#include "nn/layers/conv/Convolution.h"
#include "nn/layers/conv/DirectConvolution.h"
#include "nn/layers/conv/Im2colGemm.h"
#include "nn/layers/conv/WinogradPack1.h"
#include "nn/layers/conv/WinogradPack8.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Results.h"

namespace vorn {

int run_conv_kernel(CpuLevel form, ConvKernel kernel, const ConvKernelOperands& o, const RunOptions& opt) {
  const DirectOperands direct{o.padded, o.top, o.weights, o.tap_offsets, o.layer};
  const Convolution& l = o.layer;
  // An empty Mat stands for "no bias". It is a named local because `bias` refers to it through the
  // whole kernel call.
  const Mat no_bias;
  const Mat& bias = l.has_bias != 0 ? l.bias : no_bias;
  switch (kernel) {
    case ConvKernel::im2col_gemm:
      // Kernel sizes and strides are passed but no dilation, so this call can only compute a layer
      // whose dilations are 1.
      return conv_im2col_gemm(form, o.padded, o.top, o.weights, bias, l.kernel_width, l.kernel_height, l.stride_x,
                              l.stride_y, opt);
    case ConvKernel::winograd_pack1: return conv_3x3_s1_winograd_pack1(form, o.padded, o.top, o.weights, bias, opt);
    case ConvKernel::conv1x1_s1_pack4:
    case ConvKernel::conv1x1_s1_pack8: return conv_1x1_gemm(form, 1, false, o.padded, o.top, o.weights, bias, opt);
    case ConvKernel::conv1x1_s2_pack4:
    case ConvKernel::conv1x1_s2_pack8: return conv_1x1_gemm(form, 2, false, o.padded, o.top, o.weights, bias, opt);
    case ConvKernel::conv1x1_s1_pack8_fp16w: return conv_1x1_gemm(form, 1, true, o.padded, o.top, o.weights, bias, opt);
    case ConvKernel::conv1x1_s2_pack8_fp16w: return conv_1x1_gemm(form, 2, true, o.padded, o.top, o.weights, bias, opt);
    case ConvKernel::conv3x3_s1_pack1to4:
    case ConvKernel::conv3x3_s2_pack1to4:
      // The 3x3 pack 1 to 4 function and the direct members report no status, so their cases
      // return 0 themselves.
      conv_3x3_pack1to4(form, kernel == ConvKernel::conv3x3_s1_pack1to4 ? 1 : 2, o.padded, o.top, o.weights, bias, opt);
      return 0;
    case ConvKernel::conv3x3_s1_pack8to1: return conv_3x3_s1_pack8to1(form, o.padded, o.top, o.weights, bias, opt);
    case ConvKernel::direct_pack1: conv_direct_pack1(form, direct, opt); return 0;
    case ConvKernel::direct_pack4: conv_direct_pack4(form, direct, opt); return 0;
    case ConvKernel::direct_pack1to4: conv_direct_pack1to4(form, direct, opt); return 0;
    case ConvKernel::direct_pack4to1: conv_direct_pack4to1(form, direct, opt); return 0;
    case ConvKernel::direct_pack8: conv_direct_pack8(form, direct, opt); return 0;
    case ConvKernel::direct_pack1to8: conv_direct_pack1to8(form, direct, opt); return 0;
    case ConvKernel::direct_pack4to8: conv_direct_pack4to8(form, direct, opt); return 0;
    case ConvKernel::direct_pack8to1: conv_direct_pack8to1(form, direct, opt); return 0;
    case ConvKernel::direct_pack8to4: conv_direct_pack8to4(form, direct, opt); return 0;
    case ConvKernel::winograd_pack8: return conv_3x3_s1_winograd_pack8(form, o.padded, o.top, o.weights, bias, opt);
    case ConvKernel::conv3x3_s1_pack1to8: return conv_3x3_pack1to8(form, 1, o.padded, o.top, o.weights, bias, opt);
    case ConvKernel::conv3x3_s2_pack1to8: return conv_3x3_pack1to8(form, 2, o.padded, o.top, o.weights, bias, opt);
    case ConvKernel::conv3x3_s1_pack8: return conv_3x3_s1_pack8(form, o.padded, o.top, o.weights, bias, opt);
    case ConvKernel::conv2x2_s1_pack8: return conv_2x2_s1_pack8(form, false, o.padded, o.top, o.weights, bias, opt);
    case ConvKernel::conv2x2_s1_pack8_fp16w:
      return conv_2x2_s1_pack8(form, true, o.padded, o.top, o.weights, bias, opt);
    // Rows that are not run from here end up in this case: none, reference, inner_product,
    // dilation_path and the int8 kernels. A caller has to handle them before calling.
    default: return kFailed;
  }
}

namespace {

// `elem_bytes` is the size of a whole packed element, not of one value: a float32 element of pack
// 8 has 32 bytes.
bool has_shape(const Mat& m, int w, int h, int c, size_t elem_bytes, int pack) {
  return !m.is_empty() && m.ndims == 3 && m.w == w && m.h == h && m.c == c && m.elem_bytes == elem_bytes &&
         m.pack_count == pack;
}

}  // namespace

bool arrangement_fits(ConvArrangement arrangement, const Mat& weights, CpuLevel form, const ConvGeometry& g,
                      int in_pack, int out_pack) {
  const int maxk = g.kernel_w * g.kernel_h;
  switch (arrangement) {
    case ConvArrangement::loaded:
      // A longer array passes too, since only the first maxk x inputs x outputs values are needed.
      // The casts widen the products before they are multiplied out.
      return !weights.is_empty() && weights.elem_bytes == 4 &&
             static_cast<long>(weights.w) * weights.h * weights.c >=
                 static_cast<long>(maxk) * g.num_input * g.num_output;
    case ConvArrangement::packed:
      // For a 3x3 kernel with 16 inputs and 32 outputs, both packed by 8, this wants w 9, h 2, c 4
      // and 256-byte elements of pack 64.
      return has_shape(weights, maxk, g.num_input / in_pack, g.num_output / out_pack, 4u * in_pack * out_pack,
                       in_pack * out_pack);
    case ConvArrangement::im2col: {
      const int n = g.num_output;
      const int block = form == CpuLevel::sse2 ? 4 : 8;
      // Outputs are grouped into the widest blocks first, one Mat channel per block or leftover.
      // With 15 outputs, blocks of 8 give 1 + 1 + 3 = 5 channels and blocks of 4 give 3 + 3 = 6.
      const int channels = block == 4 ? n / 4 + n % 4 : n / 8 + (n % 8) / 4 + n % 4;
      return has_shape(weights, block * maxk, g.num_input, channels, 4u, 1);
    }
    case ConvArrangement::conv1x1:
      // Each Mat channel covers two output packs, rounded up: 24 outputs at pack 8 are 3 packs and
      // need 2 channels.
      return has_shape(weights, 1, g.num_input, (g.num_output / in_pack + 1) / 2, 8u * in_pack, 2 * in_pack);
    // Same shape as the float32 layout at pack 8, but 16 values take 32 bytes instead of 64; the
    // element size alone tells the two apart.
    case ConvArrangement::conv1x1_fp16: return has_shape(weights, 1, g.num_input, (g.num_output / 8 + 1) / 2, 32u, 16);
    case ConvArrangement::winograd_pack1: return has_shape(weights, 16, g.num_input, g.num_output, 4u, 1);
    case ConvArrangement::winograd_pack8: return has_shape(weights, g.num_input / 8, 64, g.num_output / 8, 256u, 64);
    // 512-byte float16 blocks; the float32 kernel's 1024-byte ones are the
    // packed layout's.
    case ConvArrangement::conv2x2_fp16: return has_shape(weights, 4, g.num_input / 8, g.num_output / 8, 128u, 64);
  }
  // Each enumerator returns above, so only a value outside the enumeration gets here.
  return false;
}

}  // namespace vorn
