/*
 * Creates, destroys and runs command buffers by handler; each run gets its own executor, which
 * looks buffers up through this manager.
 */
#include "addons/scene/engine/matrixflow/MatrixFlowCommandBufferManager.h"

#include "addons/scene/engine/matrixflow/MatrixFlowExecutor.h"

namespace tarvo::engine {

MatrixFlowCommandBufferManager::MatrixFlowCommandBufferManager(EngineOwner& owner) : owner_(&owner), buffers_(&owner) {}

CreationResult MatrixFlowCommandBufferManager::createMatrixFlowCommandBuffer(uint32_t size) {
  if (size == 0) return {};
  MatrixFlowCommandBuffer* buffer = buffers_.allocate();
  if (buffer == nullptr) return {};
  if (!buffer->build(size)) {
    // A buffer whose build failed has no reader, and reader() dereferences that pointer unchecked,
    // so it must not stay findable.
    buffers_.destroy(buffer->handler());
    return {};
  }
  return {buffer->handler(), buffer->memoryBlock()};
}

void MatrixFlowCommandBufferManager::destroyMatrixFlowCommandBuffer(Handler handler) { buffers_.destroy(handler); }

MatrixFlowResult MatrixFlowCommandBufferManager::executeMatrixFlow(Handler handler) {
  return MatrixFlowExecutor(*this).run(handler);
}

}  // namespace tarvo::engine
