/*
 * Converts call arguments to C++ values by JavaScript's own rules. The numeric and string readers
 * return false when a conversion threw, leaving the exception pending for the caller to return on.
 * The byte readers copy nothing: their pointer belongs to the JavaScript buffer and has to be used
 * before more JavaScript runs.
 */
#include "addons/scene/module/Arguments.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvo::engine::arguments {

// Wraps modulo 2^32 and drops fractions: -1 gives 4294967295, 1.9 gives 1, and NaN or a missing
// argument gives 0. On failure out keeps its old value.
bool toUint32(const v8::FunctionCallbackInfo<v8::Value>& info, int index, uint32_t& out) {
  return info[index]->Uint32Value(info.GetIsolate()->GetCurrentContext()).To(&out);
}

bool toFloat(const v8::FunctionCallbackInfo<v8::Value>& info, int index, float& out) {
  double number;
  if (!info[index]->NumberValue(info.GetIsolate()->GetCurrentContext()).To(&number)) return false;
  // Past float's largest value a plain cast is undefined in C++; round as
  // IEEE does: to the largest float below half an ulp past it, else to the
  // infinity of the number's sign.
  constexpr double kLargest = std::numeric_limits<float>::max();
  // Halfway between the largest float, 2^128 - 2^104, and 2^128. A tie rounds to infinity, hence
  // the >= below: 1e39 becomes infinity, while a double just above the largest float comes back
  // down to it.
  constexpr double kOverflow = 0x1p128 - 0x1p103;
  const double magnitude = std::fabs(number);
  if (std::isfinite(number) && magnitude > kLargest) {
    const float rounded =
        magnitude >= kOverflow ? std::numeric_limits<float>::infinity() : static_cast<float>(kLargest);
    out = std::signbit(number) ? -rounded : rounded;
  } else {
    // NaN and the infinities also come here, as their casts are well defined.
    out = static_cast<float>(number);
  }
  return true;
}

// Truthiness runs no JavaScript and cannot throw, so the result is returned directly.
bool toBoolean(const v8::FunctionCallbackInfo<v8::Value>& info, int index) {
  return info[index]->BooleanValue(info.GetIsolate());
}

bool toUtf8(const v8::FunctionCallbackInfo<v8::Value>& info, int index, std::string& out) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::String> text;
  if (!info[index]->ToString(isolate->GetCurrentContext()).ToLocal(&text)) return false;
  // Sized in UTF-8 bytes, not characters, so the write below fills it exactly without a
  // terminator.
  out.resize(text->Utf8Length(isolate));
  text->WriteUtf8(isolate, out.data(), static_cast<int>(out.size()), nullptr, v8::String::NO_NULL_TERMINATION);
  return true;
}

Bytes toBytes(const v8::FunctionCallbackInfo<v8::Value>& info, int index) {
  const v8::Local<v8::Value> value = info[index];
  if (value->IsArrayBuffer()) {
    const v8::Local<v8::ArrayBuffer> buffer = value.As<v8::ArrayBuffer>();
    const auto* data = static_cast<const uint8_t*>(buffer->Data());
    return data == nullptr ? Bytes{} : Bytes{data, buffer->ByteLength()};
  }
  if (!value->IsArrayBufferView()) return {};
  const v8::Local<v8::ArrayBufferView> view = value.As<v8::ArrayBufferView>();
  const v8::Local<v8::ArrayBuffer> buffer = view->Buffer();
  const auto* data = static_cast<const uint8_t*>(buffer->Data());
  const size_t offset = view->ByteOffset();
  const size_t stored = buffer->ByteLength();
  if (data == nullptr || stored <= offset) return {};
  // Clips the view to what the buffer still holds: offset 40 and length 80 over 100 stored bytes
  // give 60.
  return {data + offset, std::min(view->ByteLength(), stored - offset)};
}

Bytes toArrayBufferBytes(const v8::FunctionCallbackInfo<v8::Value>& info, int index, bool& isBuffer) {
  isBuffer = info[index]->IsArrayBuffer();
  return isBuffer ? toBytes(info, index) : Bytes{};
}

}  // namespace tarvo::engine::arguments
