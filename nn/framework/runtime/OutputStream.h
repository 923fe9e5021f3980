// A byte sink: what a custom operator writes its own parameters to.
#pragma once

#include <cstddef>

namespace drav {

class SequentialOutputStream {
 public:
  virtual ~SequentialOutputStream() = default;
  // Writes all `count` bytes, or returns false.
  virtual bool Write(const void* buffer, size_t count) = 0;
};

}  // namespace drav
