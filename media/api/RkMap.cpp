#include "media/api/RkMap.h"

#include <new>
#include <utility>

#include "media/api/IRkArray.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"

int32_t RkMap::put(const char16_t* key, RkUniversalType&& value) {
  if (!key) return 2;
  m_entries.try_emplace(key, std::move(value));
  return 0;
}

template <class T>
int32_t RkMap::read(const char16_t* key, T* out, int32_t (RkUniversalType::*reader)(T*)) {
  if (!key || !out) return 2;
  const auto it = m_entries.find(key);
  if (it == m_entries.end()) return 2;
  return (it->second.*reader)(out);
}

int32_t RkMap::SetBool(const char16_t* key, bool value) { return put(key, RkUniversalType::fromBool(value)); }
int32_t RkMap::SetUInt8(const char16_t* key, uint8_t value) { return put(key, RkUniversalType::fromUInt8(value)); }
int32_t RkMap::SetInt8(const char16_t* key, int8_t value) { return put(key, RkUniversalType::fromInt8(value)); }
int32_t RkMap::SetInt32(const char16_t* key, int32_t value) { return put(key, RkUniversalType::fromInt32(value)); }
int32_t RkMap::SetInt64(const char16_t* key, int64_t value) { return put(key, RkUniversalType::fromInt64(value)); }
int32_t RkMap::SetUInt32(const char16_t* key, uint32_t value) { return put(key, RkUniversalType::fromUInt32(value)); }
int32_t RkMap::SetUInt64(const char16_t* key, uint64_t value) { return put(key, RkUniversalType::fromUInt64(value)); }
int32_t RkMap::SetFloat(const char16_t* key, float value) { return put(key, RkUniversalType::fromFloat(value)); }
int32_t RkMap::SetDouble(const char16_t* key, double value) { return put(key, RkUniversalType::fromDouble(value)); }
int32_t RkMap::SetString(const char16_t* key, const char16_t* value) {
  return put(key, RkUniversalType::fromString(value));
}
int32_t RkMap::SetInterface(const char16_t* key, IRkRoot* value) {
  // A null key takes no reference on the object.
  if (!key) return 2;
  return put(key, RkUniversalType::fromInterface(value));
}

int32_t RkMap::GetBool(const char16_t* key, bool* value) { return read(key, value, &RkUniversalType::readBool); }
int32_t RkMap::GetUInt8(const char16_t* key, uint8_t* value) { return read(key, value, &RkUniversalType::readUInt8); }
int32_t RkMap::GetInt8(const char16_t* key, int8_t* value) { return read(key, value, &RkUniversalType::readInt8); }
int32_t RkMap::GetInt32(const char16_t* key, int32_t* value) { return read(key, value, &RkUniversalType::readInt32); }
int32_t RkMap::GetInt64(const char16_t* key, int64_t* value) { return read(key, value, &RkUniversalType::readInt64); }
int32_t RkMap::GetUInt32(const char16_t* key, uint32_t* value) {
  return read(key, value, &RkUniversalType::readUInt32);
}
int32_t RkMap::GetUInt64(const char16_t* key, uint64_t* value) {
  return read(key, value, &RkUniversalType::readUInt64);
}
int32_t RkMap::GetFloat(const char16_t* key, float* value) { return read(key, value, &RkUniversalType::readFloat); }
int32_t RkMap::GetDouble(const char16_t* key, double* value) { return read(key, value, &RkUniversalType::readDouble); }
int32_t RkMap::GetString(const char16_t* key, const char16_t** value) {
  return read(key, value, &RkUniversalType::readString);
}
int32_t RkMap::GetInterface(const char16_t* key, IRkRoot** value) {
  return read(key, value, &RkUniversalType::readInterface);
}

int32_t RkMap::GetCount() { return static_cast<int32_t>(m_entries.size()); }

int32_t RkMap::Remove(const char16_t* key) {
  if (!key) return 2;
  return m_entries.erase(key) == 1 ? 0 : 2;
}

int32_t RkMap::Clear() {
  m_entries.clear();
  return 0;
}

bool RkMap::IsEmpty() { return m_entries.empty(); }

int32_t RkMap::GetKeys(IRkArray** out) {
  if (!out) return 2;
  if (m_entries.empty()) return 0;
  IRkArray* keys = RkGetUtilsFactory()->CreateArray();
  if (keys) {
    for (const auto& entry : m_entries) keys->AddString(entry.first.c_str());
  }
  *out = keys;
  return 0;
}

int32_t RkMap::Clone(IRkMap** out) {
  if (!out) return 2;
  RkMap* copy = new (std::nothrow) RkMap();
  if (copy) copy->m_entries = m_entries;
  *out = copy;
  return 0;
}
