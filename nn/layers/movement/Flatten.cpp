/*
 * Lays out all scalars of a tensor in one row, channel after channel. The generic form copies
 * through flatten_reference. The packed forms go through flatten_packed, which picks an output
 * pack count, then shares, relabels, hands over to flatten_reference or undoes the interleaving of
 * packs. The scalar order is the same on each route; only the pack count and element size differ.
 */
#include "nn/layers/movement/Flatten.h"

#include <cstring>

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/movement/ShapeHelpers.h"

namespace vorn {

namespace {

int flatten_reference(const Mat& bottom, Mat& top, const RunOptions& opt) {
  if (bottom.ndims < 1 || bottom.ndims > 4) return kEmptyTensor;
  const size_t size = static_cast<size_t>(bottom.w) * bottom.h * bottom.d;
  const size_t e = bottom.elem_bytes;
  // For 3 x 3 floats in 2 channels size is 9, so channel 1 lands at scalar 9 even where the
  // source's channel step is larger.
  top.create(static_cast<int>(size * bottom.c), e, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  auto channel = [&](int q) {
    std::memcpy(static_cast<unsigned char*>(top.data) + static_cast<size_t>(q) * size * e, bottom.channel_data(q),
                size * e);
  };
  parallel_run(bottom.c, opt.thread_count, channel);
  return 0;
}

int flatten_packed(const Mat& bottom, Mat& top, const RunOptions& opt, int max_pack) {
  if (bottom.ndims < 1 || bottom.ndims > 4 || bottom.pack_count < 1) return kEmptyTensor;
  const size_t s = scalar_bytes(bottom);
  if (bottom.ndims == 1) {
    top = bottom;
    return 0;
  }
  const int p = bottom.pack_count;
  const size_t size = static_cast<size_t>(bottom.w) * bottom.h * bottom.d;
  const size_t total = size * static_cast<size_t>(bottom.c) * static_cast<size_t>(p);
  // 8-bit scalars pack by 8 whatever max_pack is: a total of 24 gives 3 packs, 20 stays unpacked.
  int out_pack = 1;
  if (s == 1)
    out_pack = opt.enable_packed_layout && total % 8 == 0 ? 8 : 1;
  else
    out_pack = choose_out_pack(static_cast<long long>(total), max_pack, opt);
  if (out_pack == 1 && p == 1) return flatten_reference(bottom, top, opt);
  if (bottom.ndims == 2 && p == 1) {
    // A two-dimensional tensor has no channel padding: relabel, move nothing.
    top = bottom;
    // For 4 x 6 floats and out_pack 8, w becomes 3 and elem_bytes 32.
    top.ndims = 1;
    top.w = static_cast<int>(total / out_pack);
    top.h = 1;
    top.channel_step = static_cast<size_t>(top.w);
    top.pack_count = out_pack;
    top.elem_bytes = s * out_pack;
    return 0;
  }
  top.create(static_cast<int>(total / out_pack), s * out_pack, out_pack, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  unsigned char* out = static_cast<unsigned char*>(top.data);
  if (bottom.ndims == 2) {
    const size_t w = static_cast<size_t>(bottom.w);
    // Input row i holds p scalar rows interleaved. With p 4, w 5, i 1, j 2 and k 3, scalar 2 * 4 +
    // 3 = 11 of the row goes to (4 + 3) * 5 + 2 = 37. out_pack plays no part, since the packs of a
    // 1-D tensor are just consecutive scalars.
    auto row = [&](int i) {
      const unsigned char* in = static_cast<const unsigned char*>(bottom.data) + static_cast<size_t>(i) * w * bottom.elem_bytes;
      for (size_t j = 0; j < w; ++j)
        for (int k = 0; k < p; ++k)
          std::memcpy(out + ((static_cast<size_t>(p) * i + k) * w + j) * s, in + (j * p + k) * s, s);
    };
    parallel_run(bottom.h, opt.thread_count, row);
    return 0;
  }
  // The same untangling for p interleaved channels; at p 1 a group is a single channel and copies
  // in one go.
  auto group = [&](int g) {
    const unsigned char* in = bottom.channel_data(g);
    if (p == 1) {
      std::memcpy(out + static_cast<size_t>(g) * size * s, in, size * s);
      return;
    }
    for (size_t j = 0; j < size; ++j)
      for (int k = 0; k < p; ++k)
        std::memcpy(out + ((static_cast<size_t>(p) * g + k) * size + j) * s, in + (j * p + k) * s, s);
  };
  parallel_run(bottom.c, opt.thread_count, group);
  return 0;
}

}  // namespace

Flatten::Flatten() { single_io = true; }

int Flatten::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return flatten_reference(bottom, top, opt);
}

template <CpuLevel L>
int LayerForm<Flatten, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return flatten_packed(bottom, top, opt, widest_pack(L));
}

VORN_DEFINE_LAYER_CLASSES(Flatten, cpu_forms);

}  // namespace vorn
