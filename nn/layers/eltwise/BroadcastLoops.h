// The loops of two-input broadcasting, written once over the element width
// p (Lanes::width floats per element) and an element operation. Every
// handled case is one of a few walks over the output's channels; operands
// are described by where channel q's data starts, so a per-channel vector,
// a shared plane and a one-element scalar differ only in their stride.
//
// Lanes provides: width, Value, load(const float*), store(float*, Value),
// apply(op, Value, Value). A channel's elements are contiguous; the floats
// of the alignment gap after them are never touched.
#pragma once

#include <cstddef>

#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/eltwise/BroadcastPlan.h"

namespace vorn {

// One tensor's storage in elements of `Lanes::width` floats.
struct TensorView {
  float* data = nullptr;
  TensorShape shape;
  size_t channel_step = 0;  // elements
};

// Channel q of an operand starts `stride` elements after `base`: the
// channel step, 0 for a shared plane or scalar, a row length or 1 for rows
// of a matrix or vector.
struct OperandStart {
  const float* base;
  size_t stride;
};

// The output walked as `channels` blocks of `rows` x `width` elements.
struct OutputWalk {
  float* data;
  size_t channel_step;
  int channels;
  long rows;
  long width;
  bool parallel;
};

// The element operation's side the walk broadcasts.
enum class Broadcast { kNone, kValueRight, kValueLeft, kRowsRight, kRowsLeft, kColumnsRight, kColumnsLeft };

template <class Lanes, class Op>
class BroadcastLoops {
 public:
  static void run(Broadcast kind, const OutputWalk& out, OperandStart a, OperandStart b, int threads) {
    auto channel = [&](int q) {
      constexpr size_t p = Lanes::width;
      float* o = out.data + q * out.channel_step * p;
      const float* x = a.base + q * a.stride * p;
      const float* y = b.base + q * b.stride * p;
      const long rows = out.rows;
      const long width = out.width;
      const Op op;
      switch (kind) {
        case Broadcast::kNone:
          for (long i = 0; i < rows * width; ++i) put(o, i, op, x + i * p, y + i * p);
          break;
        case Broadcast::kValueRight:
          for (long i = 0; i < rows * width; ++i) put(o, i, op, x + i * p, y);
          break;
        case Broadcast::kValueLeft:
          for (long i = 0; i < rows * width; ++i) put(o, i, op, x, y + i * p);
          break;
        case Broadcast::kRowsRight:
          for (long r = 0; r < rows; ++r)
            for (long i = r * width; i < (r + 1) * width; ++i) put(o, i, op, x + i * p, y + r * p);
          break;
        case Broadcast::kRowsLeft:
          for (long r = 0; r < rows; ++r)
            for (long i = r * width; i < (r + 1) * width; ++i) put(o, i, op, x + r * p, y + i * p);
          break;
        case Broadcast::kColumnsRight:
          for (long r = 0; r < rows; ++r)
            for (long k = 0; k < width; ++k) put(o, r * width + k, op, x + (r * width + k) * p, y + k * p);
          break;
        case Broadcast::kColumnsLeft:
          for (long r = 0; r < rows; ++r)
            for (long k = 0; k < width; ++k) put(o, r * width + k, op, x + k * p, y + (r * width + k) * p);
          break;
      }
    };
    if (out.parallel) {
      parallel_run(out.channels, threads, channel);
    } else {
      for (int q = 0; q < out.channels; ++q) channel(q);
    }
  }

 private:
  static void put(float* o, long i, const Op& op, const float* x, const float* y) {
    Lanes::store(o + i * Lanes::width, Lanes::apply(op, Lanes::load(x), Lanes::load(y)));
  }
};

}  // namespace vorn
