/*
 * Destroys the entity batch and uncounts the binding before the base class releases the context,
 * and hands out the entity interface by type.
 */
#include "addons/scene/module/BindingEngineEntity.h"

namespace tarvo::engine {

BindingEngineEntity::~BindingEngineEntity() {
  if (handler() != kNoHandler) context().destroyEntityBatch(handler());
  uncount();
}

const char* BindingEngineEntity::name() const { return "\"EngineEntity\""; }

void* BindingEngineEntity::queryInterface(const ky::internal::TypeInfo* type) {
  // Cast before it becomes a void pointer, since the interface base may sit at another address
  // within the object.
  if (type != nullptr && type->name == IEntity::kBindingTypeName) return static_cast<IEntity*>(this);
  return nullptr;
}

void BindingEngineEntity::installClass() {
  ky::ClassBuilder<BindingEngineEntity>().inherit<ky::BindingBase>().install("EngineEntity");
}

}  // namespace tarvo::engine
