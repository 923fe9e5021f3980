// The record of the engine core's table of native values: a memory record
// that also keeps the address of its value (the block's data, or the adopted
// region) and logs its own end.
#pragma once

#include <cstdint>

#include "addons/scene/engine/MemoryHandlerRecord.h"

namespace tarvo::engine {

class NativeValue : public MemoryHandlerRecord {
 public:
  using MemoryHandlerRecord::MemoryHandlerRecord;
  // Writes "NativeValue <handler> dealloc", then releases like any memory record.
  ~NativeValue() override;

  void adopt(void* base, uint32_t offset, uint32_t size) override;
  void* allocate(uint32_t size) override;

  // The value's first byte: where adopt or allocate put it, null before.
  void* value() const { return value_; }

 private:
  void* value_ = nullptr;
};

}  // namespace tarvo::engine
