// One MatrixFlow command buffer: a memory block of fixed size that
// JavaScript fills with a command stream (zero-filled at creation, so its
// stream is empty), and the reader that runs over it.
#pragma once

#include <cstdint>
#include <memory>

#include "addons/scene/common/StreamReader.h"
#include "addons/scene/engine/MemoryHandlerRecord.h"

namespace tarvo::engine {

class MatrixFlowCommandBuffer : public MemoryHandlerRecord {
 public:
  using MemoryHandlerRecord::MemoryHandlerRecord;

  // Gives the fresh buffer its block of `size` bytes and its reader; false
  // when no memory is to be had.
  bool build(uint32_t size);
  StreamReader& reader() { return *reader_; }

 private:
  std::unique_ptr<StreamReader> reader_;
};

}  // namespace tarvo::engine
