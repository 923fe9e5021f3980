/*
 * Keeps value_ in step with the block: both overrides run the base version and store the resulting
 * address, null when allocation is refused.
 */
#include "addons/scene/engine/NativeValue.h"

#include "addons/scene/common/LogLines.h"

namespace tarvo::engine {

NativeValue::~NativeValue() { logNativeValueDealloc(handler()); }

void NativeValue::adopt(void* base, uint32_t offset, uint32_t size) {
  MemoryHandlerRecord::adopt(base, offset, size);
  value_ = static_cast<uint8_t*>(base) + offset;
}

void* NativeValue::allocate(uint32_t size) {
  value_ = MemoryHandlerRecord::allocate(size);
  return value_;
}

}  // namespace tarvo::engine
