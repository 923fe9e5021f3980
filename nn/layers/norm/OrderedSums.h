// The sums of the normalisation layers, in one fixed order so that every
// processor gives the same bits and numpy can replay them:
// - eight values per step into two four-lane partial sums a and b (a takes
//   values 8j..8j+3, b values 8j+4..8j+7);
// - after the last whole eight, c = a + b lane by lane, then
//   (c0 + c2) + (c1 + c3) is added to the running sum (nothing is added
//   when there was no whole eight);
// - with kFoursThenSingles, a whole four of what remains adds
//   (x0 + x2) + (x1 + x3) to the running sum;
// - the values left are added to the running sum one at a time.
// Every step is one float32 operation.
#pragma once

#include <cstddef>

namespace vorn {

// What follows the eights: GroupNorm adds a channel's leftover values one
// at a time; the other layers take a whole four first.
enum class SumTail { kFoursThenSingles, kSingles };

// acc + the n values of x.
float ordered_sum(const float* x, size_t n, float acc = 0.f, SumTail tail = SumTail::kFoursThenSingles);

// acc + the squares x * x of the n values.
float ordered_square_sum(const float* x, size_t n, float acc = 0.f, SumTail tail = SumTail::kFoursThenSingles);

// acc + the squared deviations (x - mean) * (x - mean) of the n values.
float ordered_deviation_sum(const float* x, size_t n, float mean, float acc = 0.f,
                            SumTail tail = SumTail::kFoursThenSingles);

}  // namespace vorn
