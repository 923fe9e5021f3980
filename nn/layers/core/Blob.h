// One named tensor slot of a network's graph: which layer writes it, which
// reads it, and the shape hint the parameter file gave it.
#pragma once

#include <string>

#include "nn/layers/core/Mat.h"

namespace vorn {

struct Blob {
  std::string name;
  int producer = -1;  // layer that writes it
  int consumer = -1;  // the last layer that reads it
  Mat shape;          // shape only, no storage; empty when not hinted
};

}  // namespace vorn
