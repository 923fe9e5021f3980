/*
 * Picks the channel pack for an instruction-set level and reorders flat float32 weights into the
 * blocks that such packs call for.
 */
#include "nn/layers/conv/PackedWeightLayout.h"

#include "nn/layers/core/Mat.h"

namespace vorn {

int direct_pack_for(CpuLevel form, int channels) {
  // Twelve channels on AVX fail this test and get pack 4.
  if (form != CpuLevel::sse2 && channels % 8 == 0) return 8;
  return channels % 4 == 0 ? 4 : 1;
}

void build_packed_weight_layout(const Mat& weights, int maxk, int num_input, int num_output, int in_pack, int out_pack,
                                Mat& packed) {
  packed.create(maxk, num_input / in_pack, num_output / out_pack, 4u * in_pack * out_pack, in_pack * out_pack, nullptr);
  if (packed.is_empty()) return;
  const float* source = static_cast<const float*>(weights.data);
  auto weight = [&](int oc, int ic, int k) { return source[(static_cast<size_t>(oc) * num_input + ic) * maxk + k]; };
  for (int p = 0; p < num_output / out_pack; ++p) {
    float* out = reinterpret_cast<float*>(packed.channel_data(p));
    // With 16 inputs, 9 taps and packs 4 to 8, output 9, input 5, tap 2 moves from float 1343 to
    // channel 1, float (9 + 2) * 32 + 9 = 361.
    for (int q = 0; q < num_input / in_pack; ++q)
      for (int k = 0; k < maxk; ++k)
        for (int i = 0; i < in_pack; ++i)
          for (int j = 0; j < out_pack; ++j) *out++ = weight(p * out_pack + j, q * in_pack + i, k);
  }
}

}  // namespace vorn
