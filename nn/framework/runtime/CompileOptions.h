// What a caller asks of a compilation: its options, and the physical
// layouts wanted for the graph's inputs and outputs and for its operators.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/PhyscLayout.h"

namespace drav {

struct DnnCompileOptions {
  // Given to graph inputs of kind "fp*", and the default of the data-kind rules.
  StorageDataKind dataKind = StorageDataKind::Fp32;
  // Not read by the runtime: they travel to the device implementations and
  // every kernel's Compile.
  uint8_t kernelFlags[4] = {1, 0, 0, 1};
  // Apply the caller's layout requirement (graph passes insert relayouts).
  uint8_t layoutOptimization = 1;
  // Run the graph passes that rewrite the model.
  uint8_t graphOptimization = 0;
  // Plan which read-write operands share memory.
  uint8_t planMemory = 0;
  int32_t reserved0 = 0;  // not read by the runtime
  uint8_t reserved1 = 0;  // not read by the runtime
  // Infer shapes and cost while compiling.
  uint8_t calcShapes = 1;
  // Copied into every kernel: how many threads its loops may use.
  int32_t threads = 1;
  uint8_t reserved2 = 1;  // not read by the runtime
};

struct DnnLayoutRequirement {
  // For the graph inputs and outputs; all zero: none.
  DnnPhyscLayout ioLayout;
  // One per operator, filled during compilation unless `resolved`.
  std::vector<DnnPhyscLayout> perOperator;
  // Wanted for every operator, and for those running in s8.
  DnnPhyscLayout defaultLayout;
  DnnPhyscLayout int8Layout;
  // perOperator already holds one entry per operator.
  uint8_t resolved = 0;
};

}  // namespace drav
