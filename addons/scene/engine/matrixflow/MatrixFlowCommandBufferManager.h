// The engine context's MatrixFlow command buffers under their handlers, and
// the runs of their streams. Everything here runs on the JavaScript thread.
#pragma once

#include <cstdint>

#include "addons/scene/engine/CreationResult.h"
#include "addons/scene/engine/EngineOwner.h"
#include "addons/scene/engine/HandlerAllocator.h"
#include "addons/scene/engine/matrixflow/MatrixFlowCommandBuffer.h"
#include "addons/scene/engine/matrixflow/MatrixFlowResult.h"

namespace tarvo::engine {

class MatrixFlowCommandBufferManager {
 public:
  // `owner` (the engine context) owns every buffer's reference; its memory
  // holds the blocks that commands reference by id.
  explicit MatrixFlowCommandBufferManager(EngineOwner& owner);
  // Destroys every buffer left.
  virtual ~MatrixFlowCommandBufferManager() = default;
  MatrixFlowCommandBufferManager(const MatrixFlowCommandBufferManager&) = delete;
  MatrixFlowCommandBufferManager& operator=(const MatrixFlowCommandBufferManager&) = delete;

  // A buffer with a zero-filled block of exactly `size` bytes: its handler
  // and block. All zero for size 0, on handler overflow or when no memory is
  // to be had.
  CreationResult createMatrixFlowCommandBuffer(uint32_t size);
  // Destroys the buffer and releases its block; an unknown or zero handler
  // is ignored.
  void destroyMatrixFlowCommandBuffer(Handler handler);
  // Runs the buffer's stream from its first command.
  MatrixFlowResult executeMatrixFlow(Handler handler);

  MatrixFlowCommandBuffer* find(Handler handler) const { return buffers_.find(handler); }
  EngineOwner& owner() const { return *owner_; }
  size_t bufferCount() const { return buffers_.size(); }

 private:
  EngineOwner* owner_;
  HandlerAllocator<MatrixFlowCommandBuffer> buffers_;
};

}  // namespace tarvo::engine
