// The binding of a MatrixFlow command buffer (JavaScript class
// EngineMatrixFlowCommandBuffer): id, buffer and memoryID over the command
// stream's block, and execute. JavaScript gets one from the Engine's
// createMatrixFlowCommandBuffer(byteSize). Not counted.
#pragma once

#include <cstdint>

#include "addons/scene/module/BindingEngineBase.h"

namespace tarvo::engine {

class BindingEngineMatrixFlowCommandBuffer : public BindingEngineBase {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngineMatrixFlowCommandBuffer";
  static constexpr int64_t kWrapSize = 72;

  // Creates a zero-filled command buffer of `size` bytes; size 0, or no
  // memory for it, leaves the object with handler 0.
  BindingEngineMatrixFlowCommandBuffer(EngineContext& context, uint32_t size);
  // Destroys the command buffer and gives back its block.
  ~BindingEngineMatrixFlowCommandBuffer() override;

  static void installClass();
};

}  // namespace tarvo::engine
