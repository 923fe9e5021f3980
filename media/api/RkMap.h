// The SDK's dictionary container (IRkMap). std::u16string compares its code
// units as unsigned numbers, a prefix first: the order the SDK promises.
#pragma once

#include <map>
#include <string>

#include "media/api/IRkMap.h"
#include "media/api/RkRoot.h"
#include "media/api/RkUniversalType.h"

class RkMap final : public RkRoot<IRkMap> {
 public:
  RkMap() = default;

  int32_t SetInt64(const char16_t* key, int64_t value) override;
  int32_t SetString(const char16_t* key, const char16_t* value) override;
  int32_t GetInt64(const char16_t* key, int64_t* value) override;
  int32_t GetString(const char16_t* key, const char16_t** value) override;
  int32_t GetCount() override;
  int32_t GetKeys(IRkArray** out) override;
  int32_t Clone(IRkMap** out) override;

 private:
  // Keeps the first value stored under a key. A null key changes nothing.
  int32_t put(const char16_t* key, RkUniversalType&& value);
  // Null for a null or absent key.
  const RkUniversalType* find(const char16_t* key) const;

  std::map<std::u16string, RkUniversalType> m_entries;
};
