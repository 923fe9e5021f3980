// What a create operation of the engine answers: the new object's handler and
// the memory block JavaScript will see as its buffer. All zero when the
// engine refused the creation.
#pragma once

#include "addons/scene/common/MemoryBlock.h"
#include "addons/scene/engine/Handler.h"

namespace tarvo::engine {

struct CreationResult {
  Handler handler = kNoHandler;
  MemoryBlock block;

  bool empty() const { return handler == kNoHandler && block.empty(); }
};

}  // namespace tarvo::engine
