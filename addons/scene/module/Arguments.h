// How the Engine's methods read their JavaScript arguments. An argument past
// the call's last reads as undefined. A conversion that runs JavaScript
// (valueOf, toString) may throw: the reader then answers false and the
// method returns at once, leaving the exception to propagate.
#pragma once

#include <v8.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo::engine::arguments {

// ECMAScript ToUint32 (undefined and NaN give 0).
bool toUint32(const v8::FunctionCallbackInfo<v8::Value>& info, int index, uint32_t& out);
// ToNumber, narrowed to a 32-bit float.
bool toFloat(const v8::FunctionCallbackInfo<v8::Value>& info, int index, float& out);
// ToBoolean; it never throws.
bool toBoolean(const v8::FunctionCallbackInfo<v8::Value>& info, int index);
// The UTF-8 bytes of ToString.
bool toUtf8(const v8::FunctionCallbackInfo<v8::Value>& info, int index, std::string& out);

// A byte argument, which never throws: an ArrayBuffer gives its whole store;
// a view gives its buffer's store from its byteOffset, no longer than the
// view nor than the store (null and 0 when the offset is not inside the
// store, as for a detached buffer); any other value null and 0.
struct Bytes {
  const uint8_t* data = nullptr;
  size_t length = 0;
};
Bytes toBytes(const v8::FunctionCallbackInfo<v8::Value>& info, int index);
// The same for an argument that must be an ArrayBuffer itself: a view, like
// any other value, gives null and 0; `isBuffer` tells the two apart.
Bytes toArrayBufferBytes(const v8::FunctionCallbackInfo<v8::Value>& info, int index, bool& isBuffer);

}  // namespace tarvo::engine::arguments
