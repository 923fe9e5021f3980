// The entity interface (IEntity) over one engine's entity system.
#pragma once

#include "addons/scene/engine/entity/IEntity.h"

namespace tarvo::engine {

class EngineContext;
class Entity;

class EntityInterface : public IEntity {
 public:
  explicit EntityInterface(EngineContext& context) : context_(&context) {}

  uint32_t subtreeChangeCounter(Handler handler) final;
  const char* name(Handler handler) final;
  std::array<float, 3> worldPosition(Handler handler) final;
  std::array<float, 4> worldRotation(Handler handler) final;
  void setWorldPosition(float x, float y, float z, Handler handler, bool refresh) final;
  void setWorldRotation(float x, float y, float z, float w, Handler handler, bool refresh) final;
  std::array<float, 3> worldDiagonal(Handler handler) final;

 protected:
  ~EntityInterface() = default;

 private:
  // The 3D entity under the handler, or null.
  Entity* entity3D(Handler handler) const;

  EngineContext* context_;
};

}  // namespace tarvo::engine
