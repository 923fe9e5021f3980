/*
 * Moves lanes for the common pack pairs with loops whose group sizes are fixed at compile time.
 * packing_forward_x86 first hands padding, other scalar widths and unsupported pairs to
 * Packing::forward, then settles the cases that need no lane moves. For the rest it fills a
 * FastJob, picks a loop with body_for and runs it through parallel_for. Each loop index stands for
 * one unit of the side with the larger pack, so different indexes write different output units.
 */
#include "nn/layers/core/PackingFastPaths.h"

#include <cstdint>

#include "nn/layers/core/Packing.h"
#include "nn/layers/core/PackingTranspose.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

struct FastJob {
  const unsigned char* in;
  unsigned char* out;
  size_t in_stride;   // bytes between outer units of the input
  size_t out_stride;  // and of the output
  size_t inner;       // elements per outer unit
  int p_in;
  int p_out;
  bool avx_transposes;
};

// The index is 64-bit because callers pass products such as 8 * i + k.
template <typename S>
const S* in_unit(const FastJob& job, long long i) {
  return reinterpret_cast<const S*>(job.in + static_cast<size_t>(i) * job.in_stride);
}

template <typename S>
S* out_unit(const FastJob& job, long long i) {
  return reinterpret_cast<S*>(job.out + static_cast<size_t>(i) * job.out_stride);
}

// 1 -> p: output unit i interleaves input units p*i ... p*i + p - 1.
template <typename S, int P>
void interleave(int i, void* context) {
  const FastJob& job = *static_cast<const FastJob*>(context);
  const S* rows[P];
  for (int k = 0; k < P; ++k) rows[k] = in_unit<S>(job, static_cast<long long>(i) * P + k);
  S* out = out_unit<S>(job, i);
  // The if constexpr keeps this call out of the other instantiations: the transpose reads eight
  // row pointers of 32-bit scalars, while with P 4 rows holds only four.
  if constexpr (P == 8 && sizeof(S) == 4) {
    if (job.avx_transposes) {
      level_avx::interleave8_u32(reinterpret_cast<const unsigned int* const*>(rows),
                                 reinterpret_cast<unsigned int*>(out), static_cast<long>(job.inner));
      return;
    }
  }
  // Also serves 8-bit scalars and groups of 4, whatever avx_transposes says.
  for (size_t x = 0; x < job.inner; ++x)
    for (int k = 0; k < P; ++k) out[x * P + k] = rows[k][x];
}

// p -> 1: lane k of input unit i goes to output unit p*i + k.
template <typename S, int P>
void deinterleave(int i, void* context) {
  const FastJob& job = *static_cast<const FastJob*>(context);
  S* rows[P];
  // One call writes P whole output units: with P 4, input unit 2 fills units 8 to 11.
  for (int k = 0; k < P; ++k) rows[k] = out_unit<S>(job, static_cast<long long>(i) * P + k);
  const S* in = in_unit<S>(job, i);
  // Same restriction as in interleave: eight destination rows of 32-bit scalars.
  if constexpr (P == 8 && sizeof(S) == 4) {
    if (job.avx_transposes) {
      level_avx::deinterleave8_u32(reinterpret_cast<const unsigned int*>(in),
                                   reinterpret_cast<unsigned int* const*>(rows), static_cast<long>(job.inner));
      return;
    }
  }
  for (size_t x = 0; x < job.inner; ++x)
    for (int k = 0; k < P; ++k) rows[k][x] = in[x * P + k];
}

// 4 -> 8: lanes 0-3 from input unit 2i, lanes 4-7 from 2i + 1.
template <typename S>
void four_to_eight(int i, void* context) {
  const FastJob& job = *static_cast<const FastJob*>(context);
  // Output unit 3 is built from input units 6 and 7; both exist because the caller has checked
  // that the scalars fill every group of 8.
  const S* a = in_unit<S>(job, 2LL * i);
  const S* b = in_unit<S>(job, 2LL * i + 1);
  S* out = out_unit<S>(job, i);
  for (size_t x = 0; x < job.inner; ++x) {
    for (int k = 0; k < 4; ++k) out[x * 8 + k] = a[x * 4 + k];
    for (int k = 0; k < 4; ++k) out[x * 8 + 4 + k] = b[x * 4 + k];
  }
}

// 8 -> 4: lanes 0-3 go to output unit 2i, lanes 4-7 to 2i + 1.
template <typename S>
void eight_to_four(int i, void* context) {
  const FastJob& job = *static_cast<const FastJob*>(context);
  const S* in = in_unit<S>(job, i);
  // Input unit 3 fills output units 6 and 7, so no other index touches them.
  S* a = out_unit<S>(job, 2LL * i);
  S* b = out_unit<S>(job, 2LL * i + 1);
  for (size_t x = 0; x < job.inner; ++x) {
    for (int k = 0; k < 4; ++k) a[x * 4 + k] = in[x * 8 + k];
    for (int k = 0; k < 4; ++k) b[x * 4 + k] = in[x * 8 + 4 + k];
  }
}

// Gives null for a pair without a loop, so has_fast_path has to approve the pair before the result
// is run.
template <typename S>
ParallelBody body_for(int p_in, int p_out) {
  if (p_in == 1 && p_out == 4) return interleave<S, 4>;
  if (p_in == 1 && p_out == 8) return interleave<S, 8>;
  if (p_in == 4 && p_out == 1) return deinterleave<S, 4>;
  if (p_in == 8 && p_out == 1) return deinterleave<S, 8>;
  if (p_in == 4 && p_out == 8) return four_to_eight<S>;
  if (p_in == 8 && p_out == 4) return eight_to_four<S>;
  return nullptr;
}

// Narrower than body_for for 8-bit scalars: 1<->4 and 4<->8 would get a loop there but are sent to
// the generic forward. For 32-bit scalars body_for itself decides, so a pair added there is
// accepted here too.
bool has_fast_path(int p_in, int p_out, bool int8) {
  if (int8) return (p_in == 1 && p_out == 8) || (p_in == 8 && p_out == 1);
  return body_for<uint32_t>(p_in, p_out) != nullptr;
}

}  // namespace

int packing_forward_x86(const Packing& layer, const Mat& bottom, Mat& top, const RunOptions& opt,
                        bool avx_transposes) {
  const int p_in = bottom.pack_count;
  const int p_out = layer.out_pack;
  // Checked first because the scalar width is found by dividing by p_in.
  if (p_in < 1) return layer.Packing::forward(bottom, top, opt);
  // Measured in bits so that uneven sizes are not rounded into a supported width: 12 bytes over 8
  // lanes are 12 bits, where whole bytes would give 1.
  const size_t scalar_bits = bottom.elem_bytes * 8 / static_cast<size_t>(p_in);
  const bool int8 = scalar_bits == 8;
  // The fast loops fill every lane from input and cannot add zero lanes, so padding goes to the
  // generic forward. The qualified call bypasses virtual dispatch; a plain forward would lead back
  // into this function.
  if (layer.use_padding || (!int8 && scalar_bits != 32)) return layer.Packing::forward(bottom, top, opt);
  if (p_in == p_out) {
    top = bottom;
    return 0;
  }
  if (!has_fast_path(p_in, p_out, int8)) return layer.Packing::forward(bottom, top, opt);

  const int outer = bottom.ndims == 1 ? bottom.w : bottom.ndims == 2 ? bottom.h : bottom.c;
  const long long n = static_cast<long long>(p_in) * outer;
  // Past this point n / p_out is exact, which the loops rely on to stay inside the input.
  if (n % p_out != 0) {
    top = bottom;
    return 0;
  }
  if (bottom.ndims < 1 || bottom.ndims > 4) return 0;

  const size_t s = scalar_bits / 8;
  const int out_outer = static_cast<int>(n / p_out);
  const size_t out_elem_bytes = static_cast<size_t>(p_out) * s;
  if (bottom.ndims == 1) {
    // The byte order of a one-dimensional tensor does not depend on packing.
    top = bottom;
    // Only the description changes; storage stays shared with the input. Sixteen 4-byte scalars at
    // pack 1 become w 2 at pack 8 with 32-byte elements.
    top.w = out_outer;
    top.channel_step = static_cast<size_t>(out_outer);
    top.elem_bytes = out_elem_bytes;
    top.pack_count = p_out;
    return 0;
  }

  Mat out;
  if (bottom.ndims == 2)
    out.create(bottom.w, out_outer, out_elem_bytes, p_out, opt.tensor_allocator);
  else if (bottom.ndims == 3)
    out.create(bottom.w, bottom.h, out_outer, out_elem_bytes, p_out, opt.tensor_allocator);
  else
    out.create(bottom.w, bottom.h, bottom.d, out_outer, out_elem_bytes, p_out, opt.tensor_allocator);
  if (out.is_empty()) return kEmptyTensor;

  FastJob job;
  job.in = static_cast<const unsigned char*>(bottom.data);
  job.out = static_cast<unsigned char*>(out.data);
  if (bottom.ndims == 2) {
    job.inner = static_cast<size_t>(bottom.w);
    // Rows follow each other without gaps, whereas channels below are channel_step elements apart.
    job.in_stride = job.inner * bottom.elem_bytes;
    job.out_stride = job.inner * out_elem_bytes;
  } else {
    job.inner = static_cast<size_t>(bottom.w) * bottom.h * bottom.d;
    job.in_stride = bottom.channel_step * bottom.elem_bytes;
    job.out_stride = out.channel_step * out_elem_bytes;
  }
  job.p_in = p_in;
  job.p_out = p_out;
  job.avx_transposes = avx_transposes;

  // Never null here, since has_fast_path accepted this pair and width.
  const ParallelBody body = int8 ? body_for<uint8_t>(p_in, p_out) : body_for<uint32_t>(p_in, p_out);
  // Interleaving loops run over output units, the others over input units.
  const int count = p_in < p_out ? out_outer : outer;
  // The count must match what the chosen loop indexes by: 1 -> 8 over 16 channels runs 2 times,
  // once per output unit, and 8 -> 4 over 3 channels runs 3 times, once per input unit.
  parallel_for(count, opt.thread_count, body, &job);
  top = out;
  return 0;
}

}  // namespace vorn
