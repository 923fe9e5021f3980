#include "nn/layers/conv/Conv1x1Gemm.h"

#include <cstring>
#include <utility>
#include <vector>

#include "nn/layers/conv/Conv1x1GemmKernels.h"
#include "nn/layers/core/Float16.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

const Conv1x1Kernels& conv1x1_kernels_of(CpuLevel form) {
  if (form == CpuLevel::avx2) return level_avx2::conv1x1_kernels();
  if (form == CpuLevel::avx) return level_avx::conv1x1_kernels();
  return level_sse2::conv1x1_kernels();
}

// The pixel blocks in order: (first pixel, pixel count).
std::vector<std::pair<int, int>> pixel_blocks(int size, int pack) {
  std::vector<std::pair<int, int>> blocks;
  int i = 0;
  const int widest = pack == 8 ? 12 : 4;
  for (; i + widest - 1 < size; i += widest) blocks.emplace_back(i, widest);
  for (int n : {8, 4, 2, 1}) {
    if (n >= widest || i + n - 1 >= size) continue;
    blocks.emplace_back(i, n);
    i += n;
  }
  return blocks;
}

struct Conv1x1Run {
  Conv1x1Kernel kernel;
  const Conv1x1Plan* plan;
};

void conv1x1_run_group(int group, void* context) {
  const Conv1x1Run& run = *static_cast<const Conv1x1Run*>(context);
  run.kernel(*run.plan, group);
}

int conv_1x1_s1(Conv1x1Kernel kernel, const Mat& input, Mat& top, const Mat& transformed, const Mat& bias,
                const RunOptions& opt) {
  const int pack = input.pack_count;
  const int size = input.w * input.h;
  const std::vector<std::pair<int, int>> blocks = pixel_blocks(size, pack);
  Mat blocked;
  blocked.create(pack == 8 ? 12 : 4, input.c, static_cast<int>(blocks.size()), input.elem_bytes, pack,
                 opt.scratch_allocator);
  if (blocked.is_empty()) return kEmptyTensor;

  auto copy_block = [&](int b) {
    const auto [first, n] = blocks[b];
    float* out = reinterpret_cast<float*>(blocked.channel_data(b));
    for (int q = 0; q < input.c; ++q, out += n * pack)
      std::memcpy(out, reinterpret_cast<const float*>(input.channel_data(q)) + static_cast<long>(first) * pack,
                  sizeof(float) * n * pack);
  };
  parallel_run(static_cast<int>(blocks.size()), opt.thread_count, copy_block);

  Conv1x1Plan plan;
  plan.blocked = static_cast<const float*>(blocked.data);
  plan.blocked_channel_floats = static_cast<long>(blocked.channel_step) * pack;
  plan.groups = input.c;
  plan.size = size;
  plan.weights = transformed.data;
  plan.weight_channel_bytes = static_cast<long>(transformed.channel_step * transformed.elem_bytes);
  plan.bias = bias.is_empty() ? nullptr : static_cast<const float*>(bias.data);
  plan.output = static_cast<float*>(top.data);
  plan.output_channel_floats = static_cast<long>(top.channel_step) * pack;
  Conv1x1Run run{kernel, &plan};
  parallel_for(top.c, opt.thread_count, conv1x1_run_group, &run);
  return 0;
}

}  // namespace

void transform_weights_1x1(const Mat& weights, Mat& transformed, int num_input, int num_output, int pack, bool halves) {
  const size_t elem_bytes = static_cast<size_t>(pack) * pack * (halves ? 2 : 4);
  transformed.create(1, num_input / pack, num_output / pack, elem_bytes, pack * pack, nullptr);
  if (transformed.is_empty()) return;
  const float* w = static_cast<const float*>(weights.data);
  for (int o = 0; o < num_output / pack; ++o) {
    unsigned char* element = transformed.channel_data(o);
    for (int g = 0; g < num_input / pack; ++g, element += elem_bytes) {
      for (int k = 0; k < pack; ++k) {
        for (int j = 0; j < pack; ++j) {
          const float v = w[static_cast<long>(pack * o + j) * num_input + pack * g + k];
          if (halves)
            reinterpret_cast<uint16_t*>(element)[k * pack + j] = half_from_float(v);
          else
            reinterpret_cast<float*>(element)[k * pack + j] = v;
        }
      }
    }
  }
}

int conv_1x1_gemm(CpuLevel form, int stride, bool halves, const Mat& padded, Mat& top, const Mat& transformed,
                  const Mat& bias, const RunOptions& opt) {
  const Conv1x1Kernels& kernels = conv1x1_kernels_of(form);
  const Conv1x1Kernel kernel = padded.pack_count == 4 ? kernels.pack4 : halves ? kernels.pack8_fp16 : kernels.pack8;
  if (kernel == nullptr) return kFailed;
  if (stride == 1) return conv_1x1_s1(kernel, padded, top, transformed, bias, opt);

  const int pack = padded.pack_count;
  Mat shrunk;
  shrunk.create(top.w, top.h, padded.c, padded.elem_bytes, pack, opt.scratch_allocator);
  if (shrunk.is_empty()) return kEmptyTensor;
  auto shrink = [&](int q) {
    const float* in = reinterpret_cast<const float*>(padded.channel_data(q));
    float* out = reinterpret_cast<float*>(shrunk.channel_data(q));
    for (int y = 0; y < top.h; ++y)
      for (int x = 0; x < top.w; ++x, out += pack)
        std::memcpy(out, in + (static_cast<long>(2 * y) * padded.w + 2 * x) * pack, sizeof(float) * pack);
  };
  parallel_run(padded.c, opt.thread_count, shrink);
  return conv_1x1_s1(kernel, shrunk, top, transformed, bias, opt);
}

}  // namespace vorn
