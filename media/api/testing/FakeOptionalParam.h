// A player option with whatever type and values a test gives it, the types
// no builder makes included; its blocks carry the key and the value with the
// first further value (`boolExtra`, `longExtra`).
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

  int32_t GetParamType() override { return type; }
  int32_t GetKey() override { return key; }
  RkLongParamBlock GetLongParam() override { return {key, longValue, longExtra, 0}; }
  RkFloatParamBlock GetFloatParam() override { return {key, floatValue, 0, 0}; }
  RkBoolParamBlock GetBoolParam() override { return {key, boolValue, boolExtra, false}; }
  RkStringParamBlock GetStringParam() override { return {key, stringValue, nullptr, nullptr}; }
  IRkArray* GetArrayParam() override { return array; }
  IRkArray* GetStringArrayParam() override { return array; }
};

}  // namespace rk_lorvex::testing
