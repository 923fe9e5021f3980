/*
 * Ties one memory block to a record's lifetime, whether the record allocated the block or views
 * part of one retained for it.
 */
#include "addons/scene/engine/MemoryHandlerRecord.h"

namespace tarvo::engine {

MemoryHandlerRecord::~MemoryHandlerRecord() {
  // The reference was retained under the base; with offset 16, data points at base + 16 instead.
  if (adopted_ != 0) block_.data = adoptedBase_;
  if (owner() != nullptr) owner()->releaseMemory(block_);
}

void MemoryHandlerRecord::adopt(void* base, uint32_t offset, uint32_t size) {
  block_.data = static_cast<uint8_t*>(base) + offset;
  block_.size = size;
  adopted_ = 1;
  adoptedBase_ = base;
}

void* MemoryHandlerRecord::allocate(uint32_t size) {
  if (owner() == nullptr) return nullptr;
  block_ = owner()->allocateMemory(size);
  return block_.data;
}

}  // namespace tarvo::engine
