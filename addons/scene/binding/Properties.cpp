/*
 * Builds the properties that hand engine memory to JavaScript. setCreationResult takes a reference
 * on the block through keepBlock, and externalArrayBuffer moves that keeper to the heap, where the
 * backing store holds it until V8 calls dropKeeper. When the keeper's last copy goes, its deleter
 * releases the block's reference.
 */
#include "addons/scene/binding/Properties.h"

#include <string_view>

#include "addons/scene/binding/Check.h"

namespace ky {

namespace {

// Deletes the heap-held shared_ptr, not the bytes; those belong to whatever owners remain.
void dropKeeper(void*, size_t, void* keeper) { delete static_cast<std::shared_ptr<void>*>(keeper); }

// The explicit length lets the text contain NULs. ToLocalChecked ends the process if V8 cannot
// make the string.
v8::Local<v8::String> newString(v8::Isolate* isolate, std::string_view text) {
  return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
      .ToLocalChecked();
}

// An own data property: no setter that JavaScript put on a prototype runs,
// so setting a fresh object's properties cannot throw.
void setProperty(v8::Isolate* isolate, v8::Local<v8::Object> object, const char* key, v8::Local<v8::Value> value) {
  object->CreateDataProperty(isolate->GetCurrentContext(), newString(isolate, key), value).Check();
}

}  // namespace

v8::Local<v8::ArrayBuffer> externalArrayBuffer(v8::Isolate* isolate, void* data, size_t size,
                                               std::shared_ptr<void> keeper) {
  auto* held = new std::shared_ptr<void>(std::move(keeper));
  std::shared_ptr<v8::BackingStore> store = v8::ArrayBuffer::NewBackingStore(data, size, dropKeeper, held);
  return v8::ArrayBuffer::New(isolate, std::move(store));
}

std::shared_ptr<void> keepBlock(const std::shared_ptr<tarvo::engine::MemoryAllocator>& memory, void* data) {
  KY_CHECK(memory->retain(data));
  // The captured pointer keeps the allocator alive until the release has run.
  return std::shared_ptr<void>(data, [memory](void* bytes) {
    memory->release(tarvo::engine::MemoryBlock{0, 0, bytes});
  });
}

void setCreationResult(v8::Isolate* isolate, v8::Local<v8::Object> object, const CreationResult& result,
                       const std::shared_ptr<tarvo::engine::MemoryAllocator>& memory) {
  setProperty(isolate, object, "id", v8::Integer::NewFromUnsigned(isolate, result.handler));
  // The id is already set here, so a refused creation still shows JavaScript an id of 0, without a
  // buffer.
  if (result.handler == 0 || result.size == 0) return;
  KY_CHECK(result.data != nullptr);
  setProperty(isolate, object, "buffer",
              externalArrayBuffer(isolate, result.data, result.size, keepBlock(memory, result.data)));
  setProperty(isolate, object, "memoryID", v8::Integer::NewFromUnsigned(isolate, result.memoryId));
}

void setStringProperty(v8::Isolate* isolate, v8::Local<v8::Object> object, const char* key, std::string_view value) {
  setProperty(isolate, object, key, newString(isolate, value));
}

}  // namespace ky
