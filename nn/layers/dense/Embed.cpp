/*
 * Replaces each int32 word index of an input with a row of a loaded table, giving a float32 matrix
 * with one row per index. load_param fixes and checks the sizes, load_model then reads the arrays
 * by those sizes, and forward relies on both having succeeded. forward only reads the members, and
 * its parallel loop gives each output row to one index, so threads share no written data.
 */
#include "nn/layers/dense/Embed.h"

#include <cstdint>
#include <cstring>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

constexpr const char* kEmbedLayer = "Embed";

}  // namespace

Embed::Embed() : output_count(0), dictionary_size(0), bias_present(0), weight_count(0) {
  single_io = true;
  can_run_in_place = false;
}

int Embed::load_param(const ParamDict& pd) {
  output_count = pd.get_int(0, 0);
  dictionary_size = pd.get_int(1, 0);
  bias_present = pd.get_int(2, 0);
  weight_count = pd.get_int(3, 0);
  if (output_count < 1 || dictionary_size < 1) {
    diagnostic("%s output_count %d and dictionary_size %d: both must be at least 1", kEmbedLayer, output_count,
               dictionary_size);
    return kFailed;
  }
  // The product is taken in 64 bits because two valid int sizes can overflow 32: 70000 rows of
  // 40000 values need 2800000000. A larger weight_count is accepted, and the surplus is not looked
  // up.
  const int64_t table = static_cast<int64_t>(dictionary_size) * output_count;
  if (weight_count < table) {
    diagnostic("%s weight_count %d is smaller than the table: %d rows x %d values need %lld", kEmbedLayer, weight_count,
               dictionary_size, output_count, static_cast<long long>(table));
    return kFailed;
  }
  return 0;
}

int Embed::load_model(const ModelBin& mb) {
  weights = mb.load_1d(weight_count, ModelBin::kTagged);
  if (weights.is_empty() || weights.elem_bytes != 4) {
    diagnostic("%s table (%d float32 values) is missing", kEmbedLayer, weight_count);
    return kEmptyTensor;
  }
  if (bias_present != 0) {
    bias_values = mb.load_1d(output_count, ModelBin::kRawFloat32);
    if (bias_values.is_empty()) {
      diagnostic("%s bias (%d values) is missing", kEmbedLayer, output_count);
      return kEmptyTensor;
    }
  }
  return 0;
}

int Embed::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (bottom.is_empty() || bottom.elem_bytes != 4 || bottom.pack_count != 1) {
    diagnostic("%s takes unpacked blobs of int32 indexes, not %zu-byte elements packed by %d", kEmbedLayer,
               bottom.elem_bytes, bottom.pack_count);
    return kFailed;
  }
  // Index k counts real elements across channels, so k / per_channel is the channel and k %
  // per_channel the place in it. With 6 elements per channel, k = 8 reads element 2 of channel 1,
  // at byte 8 from that channel's start, and any gap between channels is stepped over.
  const int per_channel = bottom.w * bottom.h * bottom.d;
  const int n = per_channel * bottom.c;
  top.create(output_count, n, 4u, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  const float* table = static_cast<const float*>(weights.data);
  const float* bias = bias_present != 0 ? static_cast<const float*>(bias_values.data) : nullptr;
  float* out = static_cast<float*>(top.data);
  const size_t row_size = static_cast<size_t>(output_count);
  auto body = [&](int k) {
    int32_t index = 0;
    // The element's bits are the index; a float value names another row.
    std::memcpy(&index, bottom.channel_data(k / per_channel) + (k % per_channel) * 4u, 4u);
    // Clamping keeps the row inside the table: with 100 rows, -1 reads row 0 and 100 reads row 99.
    if (index < 0) index = 0;
    if (index >= dictionary_size) index = dictionary_size - 1;
    const float* row = table + static_cast<size_t>(index) * row_size;
    float* dst = out + static_cast<size_t>(k) * top.w;
    if (bias == nullptr) {
      // Without a bias the row is copied bit for bit.
      std::memcpy(dst, row, row_size * 4u);
    } else {
      for (size_t j = 0; j < row_size; ++j) dst[j] = bias[j] + row[j];
    }
  };
  parallel_run(n, opt.thread_count, body);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Embed, generic);

}  // namespace vorn
