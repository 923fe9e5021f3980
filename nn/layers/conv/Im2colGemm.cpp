/*
 * Computes a convolution as a matrix product, one band of output rows at a time. The weights are
 * rearranged beforehand into interleaved blocks of output channels. For each band the input is
 * expanded into a matrix, regrouped into column tiles, and handed through a shared plan to the
 * kernels of the chosen level. Both entry points must get the same level, since it fixes the
 * weight layout the kernels index.
 */
#include "nn/layers/conv/Im2colGemm.h"

#include <algorithm>
#include <cstdint>

#include "nn/layers/conv/Im2colGemmKernels.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// Also the tile width the kernels hard-code, so a change here must be matched there.
int im2col_block_width(CpuLevel form) { return form == CpuLevel::sse2 ? 4 : 8; }

const Im2colGemmKernels& im2col_kernels_of(CpuLevel form) {
  if (form == CpuLevel::avx2) return level_avx2::im2col_gemm_kernels();
  if (form == CpuLevel::avx) return level_avx::im2col_gemm_kernels();
  return level_sse2::im2col_gemm_kernels();
}

// Lives on the stack of im2col_run, so the parallel loop must be finished with it before that
// function returns.
struct Im2colRun {
  Im2colGemmKernel kernel;
  const Im2colGemmPlan* plan;
  int first;
};

void im2col_run_index(int index, void* context) {
  const Im2colRun& run = *static_cast<const Im2colRun*>(context);
  run.kernel(*run.plan, run.first + index);
}

void im2col_run(Im2colGemmKernel kernel, const Im2colGemmPlan& plan, int first, int count, int threads) {
  if (count <= 0) return;
  Im2colRun run{kernel, &plan, first};
  parallel_for(count, threads, im2col_run_index, &run);
}

}  // namespace

void transform_weights_im2col_gemm(CpuLevel form, const Mat& weights, Mat& transformed, int inch, int outch, int maxk) {
  const int block = im2col_block_width(form);
  // For 15 output channels the 8-wide form needs 1 + 1 + 3 = 5 channels, the 4-wide one 3 + 3 = 6.
  const int channels = block == 4 ? outch / 4 + outch % 4 : outch / 8 + (outch % 8) / 4 + outch % 4;
  transformed.create(block * maxk, inch, channels, 4u, nullptr);
  if (transformed.is_empty()) return;
  const long n = static_cast<long>(inch) * maxk;
  const float* source = static_cast<const float*>(weights.data);
  // Output channels first..first+lanes-1 into channel kc, row by row.
  auto fill = [&](int kc, int first, int lanes) {
    float* out = reinterpret_cast<float*>(transformed.channel_data(kc));
    // Interleaves the lanes within each row, because the kernels read weight r of lane l at r *
    // lanes + l.
    for (long r = 0; r < n; ++r)
      for (int l = 0; l < lanes; ++l) *out++ = source[(first + l) * n + r];
  };
  int oc = 0;
  if (block == 8) {
    for (; oc + 7 < outch; oc += 8) fill(oc / 8, oc, 8);
    if (oc + 3 < outch) {
      fill(oc / 8, oc, 4);
      oc += 4;
    }
    // The single kernel repeats this index formula. With 15 outputs, channels 12, 13 and 14 land
    // in 2, 3 and 4, after one eight and one four.
    for (; oc < outch; ++oc) fill((oc % 8) / 4 + oc / 8 + oc % 4, oc, 1);
  } else {
    for (; oc + 3 < outch; oc += 4) fill(oc / 4, oc, 4);
    for (; oc < outch; ++oc) fill(oc / 4 + oc % 4, oc, 1);
  }
}

int conv_im2col_gemm(CpuLevel form, const Mat& padded, Mat& top, const Mat& transformed, const Mat& bias, int kernel_w,
                     int kernel_h, int stride_x, int stride_y, const RunOptions& opt) {
  const int block = im2col_block_width(form);
  const int maxk = kernel_w * kernel_h;
  const int inch = padded.c;
  const int outw = top.w;
  const int outh = top.h;
  const int n = inch * maxk;
  // Also guarantees outh >= 1, which the clamp below needs for its bounds to be ordered.
  if (outw <= 0 || outh <= 0) return 0;
  // The matrix is made for a band of output rows at a time: its size then
  // follows what one band needs, not the whole output (a wide padding on a
  // small input would otherwise ask gigabytes for columns of padding).
  const int64_t row_bytes = int64_t{outw} * n * static_cast<int64_t>(sizeof(float)) * 2;
  // With outw 100 and n 576 a row takes 460800 bytes, so a band holds up to 145 rows. A row larger
  // than the budget still gets a band of one.
  const int band_rows =
      static_cast<int>(std::clamp<int64_t>(kIm2colScratchBytes / std::max<int64_t>(row_bytes, 1), 1, outh));
  const int band_size_max = outw * band_rows;

  Mat columns(band_size_max, n, 4u, opt.scratch_allocator);
  if (columns.is_empty()) return kEmptyTensor;
  Mat packed(block * maxk, inch, band_size_max / block + band_size_max % block, 4u, opt.scratch_allocator);
  if (packed.is_empty()) return kEmptyTensor;
  float* matrix = static_cast<float*>(columns.data);
  const Im2colGemmKernels& k = im2col_kernels_of(form);
  const int outch = top.c;

  for (int first_row = 0; first_row < outh; first_row += band_rows) {
    const int rows = std::min(band_rows, outh - first_row);
    // This is the row stride of the matrix too, so a shorter last band is laid out more tightly
    // than the others.
    const int size = outw * rows;
    const int full = size / block;

    auto expand = [&](int ic) {
      const float* in = reinterpret_cast<const float*>(padded.channel_data(ic));
      // Each input channel owns maxk consecutive rows, so the parallel calls write disjoint
      // ranges.
      float* row = matrix + static_cast<long>(ic) * maxk * size;
      for (int y = 0; y < kernel_h; ++y)
        for (int x = 0; x < kernel_w; ++x)
          for (int i = first_row; i < first_row + rows; ++i) {
            // Tap row y of output row i reads input row i * stride_y + y: with stride 2, i = 3 and
            // y = 1 that is row 7.
            const float* source = in + (static_cast<long>(i) * stride_y + y) * padded.w + x;
            for (int j = 0; j < outw; ++j) *row++ = source[static_cast<long>(j) * stride_x];
          }
    };
    parallel_run(inch, opt.thread_count, expand);

    // Gathers one tile's columns from all n rows into contiguous memory, so a kernel reads forward
    // instead of jumping `size` floats per row. It needs the whole matrix, hence runs after the
    // expansion.
    auto pack_block = [&](int t) {
      float* out = reinterpret_cast<float*>(packed.channel_data(t));
      const float* in = matrix + static_cast<long>(block) * t;
      for (int r = 0; r < n; ++r, out += block, in += size)
        for (int m = 0; m < block; ++m) out[m] = in[m];
    };
    parallel_run(full, opt.thread_count, pack_block);
    auto pack_column = [&](int c) {
      // With size 30 and block 8, columns 24 to 29 go to packed channels 3 to 8.
      const int column = full * block + c;
      float* out = reinterpret_cast<float*>(packed.channel_data(full + c));
      for (int r = 0; r < n; ++r) out[r] = matrix[static_cast<long>(r) * size + column];
    };
    parallel_run(size - full * block, opt.thread_count, pack_column);

    Im2colGemmPlan plan;
    plan.packed_input = static_cast<const float*>(packed.data);
    plan.input_channel_floats = static_cast<long>(packed.channel_step);
    plan.size = size;
    plan.n = n;
    plan.outch = outch;
    plan.weights = static_cast<const float*>(transformed.data);
    plan.weight_channel_floats = static_cast<long>(transformed.channel_step);
    plan.bias = bias.is_empty() ? nullptr : static_cast<const float*>(bias.data);
    // Shifted to the band's first row, so the kernels can number their columns from 0 in every
    // band.
    plan.output = static_cast<float*>(top.data) + static_cast<long>(first_row) * outw;
    plan.output_channel_floats = static_cast<long>(top.channel_step);

    if (block == 8) {
      im2col_run(k.block8, plan, 0, outch / 8, opt.thread_count);
      // The count is 0 or 1, as fewer than eight channels remain; the wide kernel ignores its
      // index and derives the position from outch.
      im2col_run(k.block4, plan, 0, (outch - outch / 8 * 8) / 4, opt.thread_count);
    } else {
      im2col_run(k.block4, plan, 0, outch / 4, opt.thread_count);
    }
    // Singles start at the same channel in both forms: for outch 14, channels 12 and 13.
    im2col_run(k.single, plan, outch / 4 * 4, outch - outch / 4 * 4, opt.thread_count);
  }
  return 0;
}

}  // namespace vorn
