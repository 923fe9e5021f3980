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

const RkUniversalType* RkMap::find(const char16_t* key) const {
  if (!key) return nullptr;
  const auto it = m_entries.find(key);
  return it == m_entries.end() ? nullptr : &it->second;
}

int32_t RkMap::SetInt64(const char16_t* key, int64_t value) { return put(key, RkUniversalType::fromInt64(value)); }

int32_t RkMap::SetString(const char16_t* key, const char16_t* value) {
  return put(key, RkUniversalType::fromString(value));
}

int32_t RkMap::GetInt64(const char16_t* key, int64_t* value) {
  const RkUniversalType* cell = find(key);
  if (!value || !cell) return 2;
  return cell->readInt64(value);
}

int32_t RkMap::GetString(const char16_t* key, const char16_t** value) {
  const RkUniversalType* cell = find(key);
  if (!value || !cell) return 2;
  return cell->readString(value);
}

int32_t RkMap::GetCount() { return static_cast<int32_t>(m_entries.size()); }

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
