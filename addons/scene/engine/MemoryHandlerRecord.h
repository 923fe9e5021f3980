// A record whose object lives in engine memory that JavaScript sees: it holds
// one memory block (one allocator reference) and releases it when it goes.
#pragma once

#include <cstdint>

#include "addons/scene/common/MemoryBlock.h"
#include "addons/scene/engine/HandlerRecord.h"

namespace tarvo::engine {

class MemoryHandlerRecord : public HandlerRecord {
 public:
  using HandlerRecord::HandlerRecord;
  // Releases the block (the adopted block's reference when it adopted), then
  // the reference on the owner.
  ~MemoryHandlerRecord() override;

  // Views `size` bytes at `base + offset`, inside a block the caller has
  // already retained for this record; the record releases that reference by
  // `base`. The memory id stays 0.
  virtual void adopt(void* base, uint32_t offset, uint32_t size);
  // Gives the fresh record a new block of `size` bytes from the owner's
  // memory and returns its data (null when refused). Called once. Kinds that
  // build their object from an entry count take the count here instead.
  virtual void* allocate(uint32_t size);

  const MemoryBlock& memoryBlock() const { return block_; }
  bool adopted() const { return adopted_ != 0; }

 protected:
  MemoryBlock block_;
  uint8_t adopted_ = 0;
  void* adoptedBase_ = nullptr;
};

}  // namespace tarvo::engine
