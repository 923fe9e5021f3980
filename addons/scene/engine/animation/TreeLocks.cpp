#include "addons/scene/engine/animation/TreeLocks.h"

#include <cstdint>

#include "addons/scene/engine/entity/Entity.h"

namespace tarvo::engine {

Entity* TreeLocks::topOf(Entity* entity) {
  while (entity->parent() != nullptr) entity = entity->parent();
  return entity;
}

std::mutex& TreeLocks::lockOf(const Entity* top) {
  // Entities lie at aligned addresses a few hundred bytes apart: mix every
  // bit into the top ones before picking a lock.
  const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(top)) * 0x9E3779B97F4A7C15ull;
  return locks_[(mixed >> 58) % kLockCount];
}

void TreeLocks::Holder::holdFor(Entity* entity) {
  std::mutex& wanted = locks_->lockOf(topOf(entity));
  if (&wanted == held_) return;
  release();
  wanted.lock();
  held_ = &wanted;
}

void TreeLocks::Holder::release() {
  if (held_ == nullptr) return;
  held_->unlock();
  held_ = nullptr;
}

}  // namespace tarvo::engine
