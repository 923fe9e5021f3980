// A skinning component: per joint, a bone index into a skeleton's inverse
// bind matrices and the entity whose world transform the joint follows; its
// update writes each joint's matrix into the block. The registry builds it
// over the block it allocated and runs its update.
//
// Block layout, little-endian:
//   0               u32 handler of the skeleton bones inverse model
//   4 + 4j          u32 bone index of joint j
//   4 + 4n + 4j     u32 entity handler of joint j
//   4 + 8n + 64j    joint j's 16-float matrix (3D), or at 4 + 8n + 36j its 9 floats (2D)
#pragma once

#include <cstdint>

namespace tarvo::engine {

class EngineContext;

class SkinningMatrixComponent {
 public:
  // The bytes per joint the block holds beyond its first word.
  static constexpr uint32_t kJointSize = 72;

  SkinningMatrixComponent(EngineContext& context, uint8_t* data, uint32_t jointCount)
      : context_(&context), data_(data), jointCount_(jointCount) {}
  virtual ~SkinningMatrixComponent() = default;
  SkinningMatrixComponent(const SkinningMatrixComponent&) = delete;
  SkinningMatrixComponent& operator=(const SkinningMatrixComponent&) = delete;

  // Writes each joint's world matrix times its bone's inverse bind matrix,
  // joint after joint; the world matrices are taken as they stand. A model
  // handler that names no model writes nothing, and a joint whose entity
  // does not resolve ends the update there (both log a FATAL line). A bone
  // index past the model's matrices leaves that joint's output unwritten.
  virtual void update();

  EngineContext& context() const { return *context_; }
  uint8_t* data() const { return data_; }
  uint32_t jointCount() const { return jointCount_; }

 private:
  EngineContext* context_;
  uint8_t* data_;
  uint32_t jointCount_;
};

}  // namespace tarvo::engine
