// A player option with whatever type and values a test gives it.
#pragma once

#include <string>

#include "media/api/IRkOptionalParam.h"
#include "media/api/RkRoot.h"

namespace rk_lorvex::testing {

class FakeOptionalParam final : public RkRoot<IRkOptionalParam> {
 public:
  FakeOptionalParam(int32_t key, int32_t type) : key(key), type(type) {}

  int32_t key;
  int32_t type;
  bool boolValue = false, boolExtra = false;
  int64_t longValue = 0, longExtra = 0;
  float floatValue = 0;
  const char16_t* stringValue = nullptr;
  IRkArray* array = nullptr;  // borrowed

  int32_t GetKey() override { return key; }
  int32_t GetParamType() override { return type; }
  bool GetBoolValue(bool* firstExtra) override {
    if (firstExtra) *firstExtra = boolExtra;
    return boolValue;
  }
  int64_t GetLongValue(int64_t* firstExtra) override {
    if (firstExtra) *firstExtra = longExtra;
    return longValue;
  }
  float GetFloatValue() override { return floatValue; }
  const char16_t* GetStringValue() override { return stringValue; }
  IRkArray* GetArrayValue() override { return array; }
  IRkArray* GetStringArrayValue() override { return array; }
};

}  // namespace rk_lorvex::testing
