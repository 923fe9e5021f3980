/*
 * Applies one of seventeen math functions to every float of a blob, overwriting it in place.
 * forward_in_place checks the element format, then switches on the operation once and passes a
 * small function to each_float, which splits the storage into blocks for the threads. Since each
 * float is computed independently of its neighbours, neither the blob's shape nor its pack affects
 * the result.
 */
#include "nn/layers/eltwise/UnaryOp.h"

#include <math.h>

#include <cstdint>
#include <cstring>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {
namespace {

// Works on the bits, so zeros and NaNs need no special case. For the absolute value of -1.5,
// clearing the top bit turns 0xBFC00000 into 0x3FC00000, which is 1.5. memcpy reads the bits
// without breaking the aliasing rules.
float with_sign_bits(float x, uint32_t clear, uint32_t flip) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = (bits & ~clear) ^ flip;
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}

constexpr uint32_t kSignBit = 0x80000000u;

// The storage as one flat array split into one contiguous block per thread,
// as a static schedule over the floats would split it.
template <class F>
void each_float(float* data, size_t count, int threads, F f) {
  // A thread count below 1 still gives one block, which also keeps the division below from
  // dividing by zero.
  const int blocks = threads > 1 ? threads : 1;
  // Rounded up so that the blocks cover every float: 10 floats on 4 threads give blocks of 3, 3, 3
  // and 1.
  const size_t per_block = (count + blocks - 1) / blocks;
  auto block = [&](int b) {
    const size_t first = per_block * b;
    // Late blocks may start past the end: with 5 floats on 4 threads, block 3 has first 6 and end
    // 5, so its loop does not run.
    const size_t end = first + per_block < count ? first + per_block : count;
    for (size_t i = first; i < end; ++i) data[i] = f(data[i]);
  };
  parallel_run(blocks, threads, block);
}

}  // namespace

UnaryOp::UnaryOp() : operation(kAbs) {
  single_io = true;
  can_run_in_place = true;
}

int UnaryOp::load_param(const ParamDict& pd) {
  operation = pd.get_int(0, kAbs);
  // An unknown code would otherwise fall to the switch's default and return success with the blob
  // unchanged.
  if (operation < kAbs || operation > kTanh) {
    diagnostic("UnaryOp operation %d is not one of 0..16", operation);
    return kFailed;
  }
  return 0;
}

int UnaryOp::forward_in_place(Mat& blob, const RunOptions& opt) const {
  // An empty blob counts as success and is left as it is.
  if (blob.is_empty()) return 0;
  if (blob.pack_count < 1 || blob.elem_bytes != 4u * static_cast<size_t>(blob.pack_count)) {
    diagnostic("UnaryOp takes float32 values, not %zu-byte elements packed by %d", blob.elem_bytes, blob.pack_count);
    return kFailed;
  }
  // Every float of the storage, the channel gaps included.
  const size_t count = blob.channel_step * static_cast<size_t>(blob.c) * static_cast<size_t>(blob.pack_count);
  float* data = static_cast<float*>(blob.data);
  const int threads = opt.thread_count;
  switch (operation) {
    case kAbs: each_float(data, count, threads, [](float x) { return with_sign_bits(x, kSignBit, 0); }); break;
    case kNeg: each_float(data, count, threads, [](float x) { return with_sign_bits(x, 0, kSignBit); }); break;
    case kFloor: each_float(data, count, threads, [](float x) { return floorf(x); }); break;
    case kCeil:
      each_float(data, count, threads, [](float x) { return static_cast<float>(ceil(static_cast<double>(x))); });
      break;
    case kSquare: each_float(data, count, threads, [](float x) { return x * x; }); break;
    case kSqrt: each_float(data, count, threads, [](float x) { return sqrtf(x); }); break;
    // Computed in double and rounded to float at the end; +0 gives infinity and negative values
    // give NaN.
    case kRsqrt:
      each_float(data, count, threads, [](float x) { return static_cast<float>(1.0 / sqrt(static_cast<double>(x))); });
      break;
    case kExp: each_float(data, count, threads, [](float x) { return expf(x); }); break;
    case kLog: each_float(data, count, threads, [](float x) { return logf(x); }); break;
    case kSin: each_float(data, count, threads, [](float x) { return sinf(x); }); break;
    case kCos: each_float(data, count, threads, [](float x) { return cosf(x); }); break;
    case kTan: each_float(data, count, threads, [](float x) { return tanf(x); }); break;
    case kAsin: each_float(data, count, threads, [](float x) { return asinf(x); }); break;
    case kAcos: each_float(data, count, threads, [](float x) { return acosf(x); }); break;
    case kAtan: each_float(data, count, threads, [](float x) { return atanf(x); }); break;
    case kReciprocal: each_float(data, count, threads, [](float x) { return 1.f / x; }); break;
    case kTanh:
      each_float(data, count, threads, [](float x) { return static_cast<float>(tanh(static_cast<double>(x))); });
      break;
    default: break;  // load_param refuses other codes
  }
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(UnaryOp, generic);

}  // namespace vorn
