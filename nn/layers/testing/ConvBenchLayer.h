// What the convolution benchmarks that run the registry's layer share: seeded
// normal values, run options with pooled tensors, a Convolution layer made
// through the registry for the level in force with given weights, and an
// input tensor laid out for the layer.
#pragma once

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/PoolAllocator.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn::bench {

inline std::vector<float> normal_values(size_t n, unsigned seed, float scale) {
  std::vector<float> v(n);
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.f, scale);
  for (float& x : v) x = normal(rng);
  return v;
}

// Run options as a network's extractor gives them: outputs and scratch
// tensors from pools, the same blocks again on every run.
struct PooledOptions {
  explicit PooledOptions(int threads) {
    opt.tensor_allocator = &tensors;
    opt.scratch_allocator = &scratch;
    opt.thread_count = threads;
  }
  PooledOptions(const PooledOptions&) = delete;
  PooledOptions& operator=(const PooledOptions&) = delete;

  PoolAllocator tensors;
  PoolAllocator scratch;
  RunOptions opt;
};

// A square-kernel convolution with the same stride and pad on both axes and
// a fused activation kind (0 none, 1 ReLU).
struct ConvShape {
  int cin;
  int cout;
  int kernel;
  int stride;
  int pad;
  int activation;
};

// An int8 layer's int8_mode (float output up to 100) and scales: the input
// scale and one weight scale per output channel.
struct Int8LayerScales {
  int int8_mode = 1;
  float input_scale = 1.f;
  std::vector<float> weight_scales;
};

// The registry's Convolution layer for the level in force, loaded with
// `weights` (cout x cin x kernel x kernel) and every bias `bias` (and with
// `int8` when given, so that int8 inference quantizes the weights), kept to
// its generic direct member when `generic`, its pipeline made with `opt`;
// null when any step fails.
inline std::unique_ptr<Layer> make_conv_layer(const ConvShape& s, const std::vector<float>& weights, float bias,
                                              bool generic, const RunOptions& opt,
                                              const Int8LayerScales* int8 = nullptr) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
  if (!layer) return nullptr;
  ParamDict pd;
  pd.set_int(0, s.cout);
  pd.set_int(1, s.kernel);
  pd.set_int(3, s.stride);
  pd.set_int(4, s.pad);
  pd.set_int(5, 1);
  pd.set_int(6, static_cast<int>(weights.size()));
  pd.set_int(9, s.activation);
  if (int8 != nullptr) pd.set_int(8, int8->int8_mode);
  Mat arrays[4];
  arrays[0].create(static_cast<int>(weights.size()), 4u, nullptr);
  std::copy(weights.begin(), weights.end(), static_cast<float*>(arrays[0].data));
  arrays[1].create(s.cout, 4u, nullptr);
  std::fill_n(static_cast<float*>(arrays[1].data), s.cout, bias);
  if (int8 != nullptr) {
    arrays[2].create(static_cast<int>(int8->weight_scales.size()), 4u, nullptr);
    std::copy(int8->weight_scales.begin(), int8->weight_scales.end(), static_cast<float*>(arrays[2].data));
    arrays[3].create(1, 4u, nullptr);
    static_cast<float*>(arrays[3].data)[0] = int8->input_scale;
  }
  if (generic) conv_test::use_generic_kernels_only(*layer, true);
  if (layer->load_param(pd) != 0 || layer->load_model(ModelBinFromMatArray(arrays)) != 0 ||
      layer->create_pipeline(opt) != 0)
    return nullptr;
  return layer;
}

// `values` (channels x height x width) as a tensor packed by `pack`.
inline Mat conv_input(const std::vector<float>& values, int width, int height, int channels, int pack,
                      const RunOptions& opt) {
  Mat input(width, height, channels, 4u, nullptr);
  const long plane = static_cast<long>(width) * height;
  for (int q = 0; q < channels; ++q)
    std::copy_n(values.begin() + q * plane, plane, reinterpret_cast<float*>(input.channel_data(q)));
  if (pack != 1) repack_tensor(Mat(input), input, pack, opt);
  return input;
}

}  // namespace vorn::bench
