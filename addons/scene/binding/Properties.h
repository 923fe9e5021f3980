// Properties the bindings put on their JavaScript objects.
//
// External ArrayBuffers: V8 never frees their bytes itself. Each buffer's
// backing store holds a keeper of its own (a shared owner of the bytes),
// which V8 drops, on whichever thread it likes, when the buffer is gone; so
// a buffer JavaScript kept stays valid after the object that handed it out
// was collected. A block of engine memory is kept by one reference on the
// block and one on its allocator, which may then outlive its engine.
#pragma once

#include <v8.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "addons/scene/common/MemoryAllocator.h"

namespace ky {

// What an engine create operation answers: handler, block size, memory id
// and the block's first byte; all zero when the engine refused.
struct CreationResult {
  uint32_t handler = 0;
  uint32_t size = 0;
  uint32_t memoryId = 0;
  void* data = nullptr;
};

// An ArrayBuffer over `size` bytes at `data`, which `keeper` keeps alive
// until V8 no longer needs them.
v8::Local<v8::ArrayBuffer> externalArrayBuffer(v8::Isolate* isolate, void* data, size_t size,
                                               std::shared_ptr<void> keeper);
// A keeper of the live block of `memory` that starts at `data`: it holds one
// reference on the block and keeps the allocator alive. A `data` that starts
// no live block is a programming error and ends the process.
std::shared_ptr<void> keepBlock(const std::shared_ptr<tarvo::engine::MemoryAllocator>& memory, void* data);

// Sets "id" (the handler) on `object`; when the handler is not 0 and the
// size is not 0, also "buffer" (an external ArrayBuffer over the block, kept
// by keepBlock) and "memoryID". A result with a size but no data ends the
// process.
void setCreationResult(v8::Isolate* isolate, v8::Local<v8::Object> object, const CreationResult& result,
                       const std::shared_ptr<tarvo::engine::MemoryAllocator>& memory);
// Sets `key` on `object` to the string `value` (UTF-8 bytes, with its length).
void setStringProperty(v8::Isolate* isolate, v8::Local<v8::Object> object, const char* key, std::string_view value);

}  // namespace ky
