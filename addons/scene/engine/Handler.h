// The number by which JavaScript names an engine object: an index in bits
// 31..12 and a sub-index (an entity's position in its batch) in bits 11..0.
// 0 names nothing. Handlers are unique within one kind of object only.
#pragma once

#include <cstdint>

namespace tarvo::engine {

using Handler = uint32_t;

inline constexpr Handler kNoHandler = 0;
inline constexpr uint32_t kHandlerIndexShift = 12;
inline constexpr Handler kHandlerSubIndexMask = 0xFFF;
inline constexpr Handler kHandlerKeyMask = 0xFFFFF000;
// Indexes run from 1 up to, not including, this one.
inline constexpr uint32_t kHandlerIndexLimit = 0x100000;

// The handler with its sub-index cleared: the key every lookup uses.
constexpr Handler handlerKey(Handler handler) { return handler & kHandlerKeyMask; }
constexpr uint32_t handlerIndex(Handler handler) { return handler >> kHandlerIndexShift; }
constexpr uint32_t handlerSubIndex(Handler handler) { return handler & kHandlerSubIndexMask; }
constexpr Handler makeHandler(uint32_t index, uint32_t subIndex = 0) {
  return (index << kHandlerIndexShift) | (subIndex & kHandlerSubIndexMask);
}

}  // namespace tarvo::engine
