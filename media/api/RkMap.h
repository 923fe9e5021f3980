// The SDK's dictionary container (IRkMap). std::u16string compares its code
// units as unsigned numbers, a prefix first: the order the SDK promises.
// A null key is refused (2) by every operation, which then changes nothing.
#pragma once

#include <map>
#include <string>

#include "media/api/IRkMap.h"
#include "media/api/RkRoot.h"
#include "media/api/RkUniversalType.h"

class RkMap final : public RkRoot<IRkMap> {
 public:
  RkMap() = default;

  int32_t SetBool(const char16_t* key, bool value) override;
  int32_t SetUInt8(const char16_t* key, uint8_t value) override;
  int32_t SetInt8(const char16_t* key, int8_t value) override;
  int32_t SetInt32(const char16_t* key, int32_t value) override;
  int32_t SetInt64(const char16_t* key, int64_t value) override;
  int32_t SetUInt32(const char16_t* key, uint32_t value) override;
  int32_t SetUInt64(const char16_t* key, uint64_t value) override;
  int32_t SetFloat(const char16_t* key, float value) override;
  int32_t SetDouble(const char16_t* key, double value) override;
  int32_t SetString(const char16_t* key, const char16_t* value) override;
  int32_t SetInterface(const char16_t* key, IRkRoot* value) override;

  int32_t GetBool(const char16_t* key, bool* value) override;
  int32_t GetUInt8(const char16_t* key, uint8_t* value) override;
  int32_t GetInt8(const char16_t* key, int8_t* value) override;
  int32_t GetInt32(const char16_t* key, int32_t* value) override;
  int32_t GetInt64(const char16_t* key, int64_t* value) override;
  int32_t GetUInt32(const char16_t* key, uint32_t* value) override;
  int32_t GetUInt64(const char16_t* key, uint64_t* value) override;
  int32_t GetFloat(const char16_t* key, float* value) override;
  int32_t GetDouble(const char16_t* key, double* value) override;
  int32_t GetString(const char16_t* key, const char16_t** value) override;
  int32_t GetInterface(const char16_t* key, IRkRoot** value) override;

  int32_t GetCount() override;
  int32_t Remove(const char16_t* key) override;
  int32_t Clear() override;
  bool IsEmpty() override;
  int32_t GetKeys(IRkArray** out) override;
  int32_t Clone(IRkMap** out) override;

 private:
  // Keeps the first value stored under a key; a later one is dropped.
  int32_t put(const char16_t* key, RkUniversalType&& value);
  // 2 for a null key or out pointer or an absent key, else the value's read.
  template <class T>
  int32_t read(const char16_t* key, T* out, int32_t (RkUniversalType::*reader)(T*));

  std::map<std::u16string, RkUniversalType> m_entries;
};
