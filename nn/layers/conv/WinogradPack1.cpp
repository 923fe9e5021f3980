/*
 * Computes a 3x3 stride-1 convolution by turning overlapping 4x4 input windows into 16-value
 * tiles, multiplying them point by point with transformed weights, and turning the sums back into
 * 2x2 output blocks. The weights must go through transform_weights_winograd_pack1 first, since the
 * convolution reads only their transformed form. The convolution then runs its stages strictly in
 * turn: border, input transform, product, output transform, cut. Work is split by channel, or by
 * group of four output channels in the product, and an index writes only its own channels, so the
 * threads share no output.
 */
#include "nn/layers/conv/WinogradPack1.h"

#include "nn/layers/conv/WinogradPack1Kernels.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// Rows of G, the kernel transform; single-precision values.
constexpr float kWinogradG[4][3] = {{1.f, 0.f, 0.f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.f, 0.f, 1.f}};

// Any form other than avx2 and avx falls through to the SSE2 table.
const WinogradProductKernels& winograd_kernels_of(CpuLevel form) {
  if (form == CpuLevel::avx2) return level_avx2::winograd_pack1_product_kernels();
  if (form == CpuLevel::avx) return level_avx::winograd_pack1_product_kernels();
  return level_sse2::winograd_pack1_product_kernels();
}

// Carries a kernel call through parallel_for's untyped context pointer; `first` shifts the loop
// index to the kernel's own index.
struct WinogradRun {
  WinogradProductKernel kernel;
  const WinogradProductPlan* plan;
  int first;
};

void winograd_run_index(int index, void* context) {
  const WinogradRun& run = *static_cast<const WinogradRun*>(context);
  run.kernel(*run.plan, run.first + index);
}

// The context lives on this stack frame, so parallel_for must be done with it on return. A zero
// count is normal: 3 output channels have no group of four, and 8 leave no single ones.
void winograd_run(WinogradProductKernel kernel, const WinogradProductPlan& plan, int first, int count, int threads) {
  if (count <= 0) return;
  WinogradRun run{kernel, &plan, first};
  parallel_for(count, threads, winograd_run_index, &run);
}

// V = B^T d B of one 4x4 window whose rows are `stride` floats apart. The
// fourth row of B^T is (0, -1, 0, 1); the output transform's matching sign
// is in winograd_output_tile.
void winograd_input_tile(const float* d, long stride, float* v) {
  // First pass combines the four rows within each column, so t[a][c] holds row transform a of
  // column c.
  float t[4][4];
  for (int c = 0; c < 4; ++c) {
    const float d0 = d[c], d1 = d[stride + c], d2 = d[2 * stride + c], d3 = d[3 * stride + c];
    t[0][c] = d0 - d2;
    t[1][c] = d1 + d2;
    t[2][c] = d2 - d1;
    t[3][c] = d3 - d1;
  }
  // Second pass combines the columns and stores position 4 * column + row, the layout the weights
  // must share for the point products to match.
  for (int i = 0; i < 4; ++i) {
    v[i] = t[i][0] - t[i][2];
    v[4 + i] = t[i][1] + t[i][2];
    v[8 + i] = t[i][2] - t[i][1];
    v[12 + i] = t[i][3] - t[i][1];
  }
}

// Y = A^T M A + bias of one tile, written to rows `y` and `y + 1` of `out`.
void winograd_output_tile(const float* m, float bias, float* out, long stride) {
  // Undoes the column direction first: s[x][i] belongs to output column x, still at transformed
  // row i.
  float s[2][4];
  for (int i = 0; i < 4; ++i) {
    s[0][i] = m[i] + m[4 + i] + m[8 + i];
    s[1][i] = m[4 + i] - m[8 + i] + m[12 + i];
  }
  // Bias goes in here, once per output value, after the sums over input channels are complete.
  for (int x = 0; x < 2; ++x) {
    out[x] = s[x][0] + s[x][1] + s[x][2] + bias;
    out[stride + x] = s[x][1] - s[x][2] + s[x][3] + bias;
  }
}

}  // namespace

void transform_weights_winograd_pack1(const Mat& weights, Mat& transformed, int num_input, int num_output,
                                      const RunOptions& opt) {
  // One row of 16 values per input channel, one channel per output channel. A failed allocation
  // leaves it empty, which is the caller's only sign of failure.
  transformed.create(16, num_input, num_output, 4u, nullptr);
  if (transformed.is_empty()) return;
  const float* source = static_cast<const float*>(weights.data);
  auto transform = [&](int p) {
    float* out = reinterpret_cast<float*>(transformed.channel_data(p));
    for (int q = 0; q < num_input; ++q, out += 16) {
      const float* g = source + (static_cast<long>(p) * num_input + q) * 9;
      float tmp[4][3];
      // G is applied along each tap row first, so `a` is the column index and lands in the factor
      // of 4 below. For a kernel of all ones, tmp[1][r] is 1.5 and out[5] is 1.5 * 1.5 = 2.25.
      for (int a = 0; a < 4; ++a)
        for (int r = 0; r < 3; ++r)
          tmp[a][r] = kWinogradG[a][0] * g[3 * r] + kWinogradG[a][1] * g[3 * r + 1] + kWinogradG[a][2] * g[3 * r + 2];
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
          out[4 * a + b] = tmp[a][0] * kWinogradG[b][0] + tmp[a][1] * kWinogradG[b][1] + tmp[a][2] * kWinogradG[b][2];
    }
  };
  parallel_run(num_output, opt.thread_count, transform);
}

int conv_3x3_s1_winograd_pack1(CpuLevel form, const Mat& padded, Mat& top, const Mat& transformed, const Mat& bias,
                               const RunOptions& opt) {
  const int outw = top.w;
  const int outh = top.h;
  const int num_output = top.c;
  const int inch = padded.c;
  // Rounds up to whole 2x2 tiles: outw 5 gives 6, hence tiles_w 3.
  const int outw_even = (outw + 1) / 2 * 2;
  const int outh_even = (outh + 1) / 2 * 2;
  const int tiles_w = outw_even / 2;
  const int tiles_h = outh_even / 2;
  const int tiles = tiles_w * tiles_h;
  const float* bias_data = bias.is_empty() ? nullptr : static_cast<const float*>(bias.data);

  // Odd output sizes need one zero row or column more than the padded
  // input has; the extra outputs are computed and cut away.
  Mat bordered = padded;
  // Windows are 4 wide and step by 2, so 3 tiles read 8 columns. With outw 5 and padded.w 7, the
  // eighth column is added here as zeros; without it the last window would run past its row.
  if (padded.w != outw_even + 2 || padded.h != outh_even + 2) {
    bordered.create(outw_even + 2, outh_even + 2, inch, 4u, opt.scratch_allocator);
    if (bordered.is_empty()) return kEmptyTensor;
    auto border = [&](int q) {
      const float* in = reinterpret_cast<const float*>(padded.channel_data(q));
      float* out = reinterpret_cast<float*>(bordered.channel_data(q));
      for (int y = 0; y < bordered.h; ++y)
        for (int x = 0; x < bordered.w; ++x)
          out[static_cast<long>(y) * bordered.w + x] =
              y < padded.h && x < padded.w ? in[static_cast<long>(y) * padded.w + x] : 0.f;
    };
    parallel_run(inch, opt.thread_count, border);
  }

  Mat input_tiles(16, tiles, inch, 4u, opt.scratch_allocator);
  if (input_tiles.is_empty()) return kEmptyTensor;
  // Tiles are written row by row, so tile (ti, tj) is row ti * tiles_w + tj; the output transform
  // walks them in the same order.
  auto transform_input = [&](int q) {
    const float* in = reinterpret_cast<const float*>(bordered.channel_data(q));
    float* v = reinterpret_cast<float*>(input_tiles.channel_data(q));
    for (int ti = 0; ti < tiles_h; ++ti)
      for (int tj = 0; tj < tiles_w; ++tj, v += 16)
        winograd_input_tile(in + static_cast<long>(2 * ti) * bordered.w + 2 * tj, bordered.w, v);
  };
  parallel_run(inch, opt.thread_count, transform_input);
  bordered.release();

  Mat output_tiles(16, tiles, num_output, 4u, opt.scratch_allocator);
  if (output_tiles.is_empty()) return kEmptyTensor;
  // The plan holds raw pointers, so both tile tensors must outlive the two product runs.
  WinogradProductPlan plan;
  plan.input = static_cast<const float*>(input_tiles.data);
  plan.input_channel_floats = static_cast<long>(input_tiles.channel_step);
  plan.inch = inch;
  plan.tiles = tiles;
  plan.weights = static_cast<const float*>(transformed.data);
  plan.weight_channel_floats = static_cast<long>(transformed.channel_step);
  plan.output = static_cast<float*>(output_tiles.data);
  plan.output_channel_floats = static_cast<long>(output_tiles.channel_step);
  const WinogradProductKernels& k = winograd_kernels_of(form);
  // With 10 output channels, groups 0 and 1 cover channels 0 to 7 and the single kernel takes 8
  // and 9.
  winograd_run(k.group4, plan, 0, num_output / 4, opt.thread_count);
  winograd_run(k.single, plan, num_output / 4 * 4, num_output % 4, opt.thread_count);
  input_tiles.release();

  const bool cut = outw_even != outw || outh_even != outh;
  Mat bordered_top = top;
  if (cut) {
    // Allocated before the output transform starts, so a failure here still leaves `top`
    // unwritten. Without a cut, bordered_top stands for `top` itself and the transform fills it
    // directly.
    bordered_top.create(outw_even, outh_even, num_output, 4u, opt.scratch_allocator);
    if (bordered_top.is_empty()) return kEmptyTensor;
  }
  auto transform_output = [&](int p) {
    const float* m = reinterpret_cast<const float*>(output_tiles.channel_data(p));
    float* out = reinterpret_cast<float*>(bordered_top.channel_data(p));
    const float b = bias_data != nullptr ? bias_data[p] : 0.f;
    for (int ti = 0; ti < tiles_h; ++ti)
      for (int tj = 0; tj < tiles_w; ++tj, m += 16)
        winograd_output_tile(m, b, out + static_cast<long>(2 * ti) * outw_even + 2 * tj, outw_even);
  };
  parallel_run(num_output, opt.thread_count, transform_output);
  if (cut) {
    // Source rows are outw_even long and target rows outw, so the rows are copied with separate
    // strides and the surplus last column or row is dropped.
    auto cut_border = [&](int p) {
      const float* in = reinterpret_cast<const float*>(bordered_top.channel_data(p));
      float* out = reinterpret_cast<float*>(top.channel_data(p));
      for (int y = 0; y < outh; ++y)
        for (int x = 0; x < outw; ++x) out[static_cast<long>(y) * outw + x] = in[static_cast<long>(y) * outw_even + x];
    };
    parallel_run(num_output, opt.thread_count, cut_border);
  }
  return 0;
}

}  // namespace vorn
