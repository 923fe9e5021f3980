/*
 * Allocates a command buffer's block first, then builds the stream reader over that same memory.
 */
#include "addons/scene/engine/matrixflow/MatrixFlowCommandBuffer.h"

namespace tarvo::engine {

bool MatrixFlowCommandBuffer::build(uint32_t size) {
  if (allocate(size) == nullptr) return false;
  reader_ = std::make_unique<StreamReader>(block_.data, block_.size);
  return true;
}

}  // namespace tarvo::engine
