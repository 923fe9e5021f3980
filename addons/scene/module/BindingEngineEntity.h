// The binding of an entity batch (JavaScript class EngineEntity). It offers
// the entity interface to native code that asks for it by type.
#pragma once

#include "addons/scene/engine/entity/EntityInterface.h"
#include "addons/scene/module/BindingEngineBase.h"

namespace tarvo::engine {

class BindingEngineEntity : public BindingEngineBase, public EntityInterface {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngineEntity";

  explicit BindingEngineEntity(EngineContext& context) : BindingEngineBase(context), EntityInterface(context) {}
  // Destroys the batch (every handler of it then names no entity).
  ~BindingEngineEntity() override;

  const char* name() const override;
  // The entity interface, for the type named "tarvo::engine::IEntity".
  void* queryInterface(const ky::internal::TypeInfo* type) override;

  static void installClass();
};

}  // namespace tarvo::engine
