#include "nn/layers/conv/WinogradPack8.h"

#include <vector>

#include "nn/layers/conv/WinogradPack8Kernels.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// Rows of G, the kernel transform; each fraction is its single-precision
// quotient.
constexpr float kWinograd8G[8][3] = {
    {1.f, 0.f, 0.f},
    {-2.f / 9.f, -2.f / 9.f, -2.f / 9.f},
    {-2.f / 9.f, 2.f / 9.f, -2.f / 9.f},
    {1.f / 90.f, 1.f / 45.f, 2.f / 45.f},
    {1.f / 90.f, -1.f / 45.f, 2.f / 45.f},
    {1.f / 45.f, 1.f / 90.f, 1.f / 180.f},
    {1.f / 45.f, -1.f / 90.f, 1.f / 180.f},
    {0.f, 0.f, 1.f},
};

const WinogradPack8Kernels* winograd8_kernels_of(CpuLevel form) {
  if (form == CpuLevel::avx2) return level_avx2::winograd_pack8_kernels();
  if (form == CpuLevel::avx) return level_avx::winograd_pack8_kernels();
  return level_sse2::winograd_pack8_kernels();
}

// The regrouped row of the tile group that starts at tile i; with i =
// tiles, the number of rows.
int winograd8_group_row(int i) {
  const int rest = i % 12;
  return i / 12 + rest / 8 + rest % 8 / 4 + rest % 4 / 2 + rest % 2;
}

// Groups of 12 tiles while 12 remain, then of 8, 4, 2 and single tiles.
std::vector<WinogradPack8Group> winograd8_groups(int tiles) {
  std::vector<WinogradPack8Group> groups;
  int i = 0;
  for (int size : {12, 8, 4, 2, 1}) {
    for (; i + size - 1 < tiles; i += size) groups.push_back({i, size, winograd8_group_row(i)});
  }
  return groups;
}

// The widest group's tile count: the regrouped row holds that many tiles
// of every input block.
int winograd8_row_tiles(int tiles) {
  for (int size : {12, 8, 4, 2})
    if (tiles >= size) return size;
  return 1;
}

struct Winograd8StageRun {
  WinogradPack8Stage stage;
  const WinogradPack8Plan* plan;
};

void winograd8_stage_index(int index, void* context) {
  const Winograd8StageRun& run = *static_cast<const Winograd8StageRun*>(context);
  run.stage(*run.plan, index);
}

void winograd8_run(WinogradPack8Stage stage, const WinogradPack8Plan& plan, int count, int threads) {
  Winograd8StageRun run{stage, &plan};
  parallel_for(count, threads, winograd8_stage_index, &run);
}

float* floats_of(const Mat& m) { return static_cast<float*>(m.data); }
long channel_floats(const Mat& m) { return static_cast<long>(m.channel_step) * m.pack_count; }

}  // namespace

void transform_weights_winograd_pack8(const Mat& weights, Mat& transformed, int num_input, int num_output,
                                      const RunOptions& opt) {
  transformed.release();
  Mat k(64, num_input, num_output, 4u, nullptr);
  if (k.is_empty()) return;
  const float* source = static_cast<const float*>(weights.data);
  auto transform = [&](int p) {
    float* out = reinterpret_cast<float*>(k.channel_data(p));
    for (int q = 0; q < num_input; ++q, out += 64) {
      const float* g = source + (static_cast<long>(p) * num_input + q) * 9;
      float tmp[8][3];
      for (int a = 0; a < 8; ++a)
        for (int r = 0; r < 3; ++r)
          tmp[a][r] =
              kWinograd8G[a][0] * g[3 * r] + kWinograd8G[a][1] * g[3 * r + 1] + kWinograd8G[a][2] * g[3 * r + 2];
      for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
          out[8 * a + b] =
              tmp[a][0] * kWinograd8G[b][0] + tmp[a][1] * kWinograd8G[b][1] + tmp[a][2] * kWinograd8G[b][2];
    }
  };
  parallel_run(num_output, opt.thread_count, transform);

  transformed.create(num_input / 8, 64, num_output / 8, 256u, 64, nullptr);
  if (transformed.is_empty()) return;
  // Output lane fastest, so that one 8-lane row of a block serves every
  // output lane of one input lane.
  for (int po = 0; po + 7 < num_output; po += 8) {
    float* block = reinterpret_cast<float*>(transformed.channel_data(po / 8));
    for (int e = 0; e < 64; ++e) {
      for (int qi = 0; qi + 7 < num_input; qi += 8, block += 64) {
        for (int lane_k = 0; lane_k < 8; ++lane_k)
          for (int lane_j = 0; lane_j < 8; ++lane_j)
            block[8 * lane_k + lane_j] =
                reinterpret_cast<const float*>(k.channel_data(po + lane_j))[(qi + lane_k) * 64L + e];
      }
    }
  }
}

int conv_3x3_s1_winograd_pack8(CpuLevel form, const Mat& padded, Mat& top, const Mat& transformed, const Mat& bias,
                               const RunOptions& opt) {
  const WinogradPack8Kernels* kernels = winograd8_kernels_of(form);
  if (kernels == nullptr) return kFailed;
  const int outw = top.w;
  const int outh = top.h;
  const int outch = top.c;
  const int inch = padded.c;
  const size_t elem_bytes = padded.elem_bytes;
  const int outw6 = (outw + 5) / 6 * 6;
  const int outh6 = (outh + 5) / 6 * 6;

  WinogradPack8Plan plan{};
  plan.tiles_w = outw6 / 6;
  plan.tiles_h = outh6 / 6;
  plan.tiles = plan.tiles_w * plan.tiles_h;
  plan.inch = inch;

  // The input transform writes each tile straight into its group's row of
  // every position.
  const std::vector<WinogradPack8Group> groups = winograd8_groups(plan.tiles);
  std::vector<int> tile_group(static_cast<size_t>(plan.tiles));
  for (size_t g = 0; g < groups.size(); ++g)
    for (int t = 0; t < groups[g].count; ++t)
      tile_group[static_cast<size_t>(groups[g].first + t)] = static_cast<int>(g);
  const int row_tiles = winograd8_row_tiles(plan.tiles);
  Mat regrouped;
  // Two spare elements per row keep the positions, which the input
  // transform writes side by side, out of step with the 4 KB stride of the
  // first-level cache's sets.
  regrouped.create(inch * row_tiles + 2, winograd8_group_row(plan.tiles), 64, elem_bytes, 8, opt.scratch_allocator);
  if (regrouped.is_empty()) return kEmptyTensor;
  plan.regrouped = floats_of(regrouped);
  plan.regrouped_channel_floats = channel_floats(regrouped);
  plan.regrouped_row_floats = static_cast<long>(regrouped.w) * 8;
  plan.groups = groups.data();
  plan.group_count = static_cast<int>(groups.size());
  plan.tile_group = tile_group.data();
  // Up to five rows and columns past the input make whole tiles: the input
  // transform reads zeros there, and the extra outputs are computed and cut
  // away.
  plan.input = floats_of(padded);
  plan.input_channel_floats = channel_floats(padded);
  plan.input_w = padded.w;
  plan.input_h = padded.h;
  winograd8_run(kernels->input_transform, plan, inch, opt.thread_count);

  Mat output_tiles;
  output_tiles.create(plan.tiles, 64, outch, elem_bytes, 8, opt.scratch_allocator);
  if (output_tiles.is_empty()) return kEmptyTensor;
  plan.weights = floats_of(transformed);
  plan.weight_channel_floats = channel_floats(transformed);
  plan.output_tiles = floats_of(output_tiles);
  plan.output_tiles_channel_floats = channel_floats(output_tiles);
  plan.outch = outch;
  winograd8_run(kernels->product, plan, 64, opt.thread_count);
  regrouped.release();
  plan.regrouped = nullptr;

  plan.bias = bias.is_empty() ? nullptr : static_cast<const float*>(bias.data);
  plan.top = floats_of(top);
  plan.top_channel_floats = channel_floats(top);
  plan.top_w = outw;
  plan.top_h = outh;
  winograd8_run(kernels->output_transform, plan, outch, opt.thread_count);
  return 0;
}

}  // namespace vorn
