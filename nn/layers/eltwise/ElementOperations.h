// The seven element operations of two-input broadcasting, a the left
// operand. Stateless; the kernels are instantiated once per operation.
#pragma once

#include <math.h>

namespace vorn {

struct ElementAdd {
  float operator()(float a, float b) const { return a + b; }
};

struct ElementSub {
  float operator()(float a, float b) const { return a - b; }
};

struct ElementMul {
  float operator()(float a, float b) const { return a * b; }
};

// A true division: no reciprocal estimate, so quotients are correctly
// rounded whichever path computes them.
struct ElementDiv {
  float operator()(float a, float b) const { return a / b; }
};

// One comparison, then a select: a NaN on either side and equal values
// (+0 against -0 too) keep a.
struct ElementMax {
  float operator()(float a, float b) const { return b > a ? b : a; }
};

struct ElementMin {
  float operator()(float a, float b) const { return b < a ? b : a; }
};

// The C library's single-precision power, a the base.
struct ElementPow {
  float operator()(float a, float b) const { return ::powf(a, b); }
};

}  // namespace vorn
