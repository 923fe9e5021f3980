#include "nn/layers/conv/Conv1x1Gemm.h"

#include <cstdint>
#include <cstring>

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

// Pixels per call of a kernel: a whole number of tiles, a few dozen
// kilobytes of input at 256 channels, so that a run's input stays in cache
// while the output groups go by, and short enough that a thread the system
// deschedules holds back little.
constexpr int kPixelsPerRun = 48;

struct Conv1x1Run {
  Conv1x1Kernel kernel;
  const Conv1x1Plan* plan;
};

void conv1x1_run_pixels(int run_index, void* context) {
  const Conv1x1Run& run = *static_cast<const Conv1x1Run*>(context);
  const int first = run_index * kPixelsPerRun;
  const int count = run.plan->size - first < kPixelsPerRun ? run.plan->size - first : kPixelsPerRun;
  run.kernel(*run.plan, first, count);
}

// The kernels read the packed input where it lies: a pixel's channels of
// one group are pack floats side by side, and the next group is a channel
// step away.
int conv_1x1_s1(Conv1x1Kernel kernel, const Mat& input, Mat& top, const Mat& transformed, const Mat& bias,
                const RunOptions& opt) {
  const int pack = input.pack_count;
  Conv1x1Plan plan;
  plan.input = static_cast<const float*>(input.data);
  plan.input_channel_floats = static_cast<long>(input.channel_step) * pack;
  plan.groups = input.c;
  plan.size = input.w * input.h;
  plan.weights = transformed.data;
  plan.weight_channel_bytes = static_cast<long>(transformed.channel_step * transformed.elem_bytes);
  plan.output_groups = top.c;
  plan.bias = bias.is_empty() ? nullptr : static_cast<const float*>(bias.data);
  plan.output = static_cast<float*>(top.data);
  plan.output_channel_floats = static_cast<long>(top.channel_step) * pack;
  Conv1x1Run run{kernel, &plan};
  parallel_for((plan.size + kPixelsPerRun - 1) / kPixelsPerRun, opt.thread_count, conv1x1_run_pixels, &run);
  return 0;
}

}  // namespace

void transform_weights_1x1(const Mat& weights, Mat& transformed, int num_input, int num_output, int pack, bool halves) {
  const int groups = num_output / pack;
  const size_t value_bytes = halves ? 2u : 4u;
  transformed.create(1, num_input, (groups + 1) / 2, value_bytes * 2 * pack, 2 * pack, nullptr);
  if (transformed.is_empty()) return;
  const float* w = static_cast<const float*>(weights.data);
  for (int o = 0; o < groups; ++o) {
    // Groups o and o + 1 of a pair share a channel; the last of an odd
    // count fills the first half of its own.
    const int width = (o - o % 2) + 1 < groups ? 2 : 1;
    unsigned char* row = transformed.channel_data(o / 2);
    for (int c = 0; c < num_input; ++c) {
      for (int j = 0; j < pack; ++j) {
        const long at = static_cast<long>(c) * width * pack + (o % 2) * pack + j;
        const float v = w[static_cast<long>(pack * o + j) * num_input + c];
        if (halves)
          reinterpret_cast<uint16_t*>(row)[at] = half_from_float(v);
        else
          reinterpret_cast<float*>(row)[at] = v;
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
