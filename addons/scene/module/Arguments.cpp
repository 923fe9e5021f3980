#include "addons/scene/module/Arguments.h"

#include <cmath>
#include <limits>

namespace tarvo::engine::arguments {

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
  constexpr double kOverflow = 0x1p128 - 0x1p103;
  const double magnitude = std::fabs(number);
  if (std::isfinite(number) && magnitude > kLargest) {
    const float rounded =
        magnitude >= kOverflow ? std::numeric_limits<float>::infinity() : static_cast<float>(kLargest);
    out = std::signbit(number) ? -rounded : rounded;
  } else {
    out = static_cast<float>(number);
  }
  return true;
}

bool toBoolean(const v8::FunctionCallbackInfo<v8::Value>& info, int index) {
  return info[index]->BooleanValue(info.GetIsolate());
}

bool toUtf8(const v8::FunctionCallbackInfo<v8::Value>& info, int index, std::string& out) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::String> text;
  if (!info[index]->ToString(isolate->GetCurrentContext()).ToLocal(&text)) return false;
  out.resize(text->Utf8Length(isolate));
  text->WriteUtf8(isolate, out.data(), static_cast<int>(out.size()), nullptr, v8::String::NO_NULL_TERMINATION);
  return true;
}

}  // namespace tarvo::engine::arguments
