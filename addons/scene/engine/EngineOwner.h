// The form that the engine's two reference-counted owners share (the engine
// core and the engine context): a plain reference count, changed only on the
// JavaScript thread, and the engine's memory allocator. Every handler record
// holds one reference on its owner; the owner deletes itself through its
// virtual destructor when the last reference goes.
#pragma once

#include <cstdint>

#include "addons/scene/common/MemoryAllocator.h"

namespace tarvo::engine {

class EngineOwner {
 public:
  // Starts with one reference, its creator's. `memory` must outlive it.
  explicit EngineOwner(MemoryAllocator& memory) : memory_(&memory) {}
  virtual ~EngineOwner() = default;
  EngineOwner(const EngineOwner&) = delete;
  EngineOwner& operator=(const EngineOwner&) = delete;

  void addReference() { ++references_; }
  // Drops one reference; deletes this object with the last one.
  void releaseReference();
  int32_t referenceCount() const { return references_; }

  MemoryAllocator& memory() const { return *memory_; }
  MemoryBlock allocateMemory(uint32_t size) { return memory_->allocate(size); }
  void releaseMemory(const MemoryBlock& block) { memory_->release(block); }
  MemoryBlock findMemory(uint32_t memoryId) const { return memory_->find(memoryId); }

 private:
  int32_t references_ = 1;
  MemoryAllocator* memory_;
};

}  // namespace tarvo::engine
