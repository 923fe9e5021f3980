// The base of every reference-counted object of the media SDK (players,
// assets, compositions, containers, frame buffers, images, parameters). An
// object starts with one reference, owned by whoever created or received it;
// the last Release deletes it. Counts change atomically, so references may be
// taken and dropped on any thread.
#pragma once

#include <cstdint>

class IRkRoot {
 public:
  // The new count.
  virtual int32_t AddRef() = 0;
  // The new count; at 0 the object has deleted itself.
  virtual int32_t Release() = 0;
  virtual ~IRkRoot() = default;
};
