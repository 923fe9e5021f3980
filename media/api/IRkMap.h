// A dictionary of loosely typed values keyed by UTF-16 text, ordered by UTF-16
// code unit (a key before its extensions). A value once stored under a key
// stays: setting a present key changes nothing and still answers 0. Results:
// 0 done; 2 a null key or out pointer, or an absent key; 3 a value of another
// kind (the out value is then left as it was).
//
// For now the map offers the operations the assets need; the other typed
// families join them in the same order later.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkArray;

class IRkMap : public IRkRoot {
 public:
  virtual int32_t SetInt64(const char16_t* key, int64_t value) = 0;
  // Stores a copy of the text (null stores an empty text).
  virtual int32_t SetString(const char16_t* key, const char16_t* value) = 0;

  virtual int32_t GetInt64(const char16_t* key, int64_t* value) = 0;
  // The map's own text, valid while the entry exists.
  virtual int32_t GetString(const char16_t* key, const char16_t** value) = 0;

  virtual int32_t GetCount() = 0;
  // A new array of the keys in key order, owned by the caller. A map without
  // entries answers 0 and leaves *out as it was.
  virtual int32_t GetKeys(IRkArray** out) = 0;
  // A new map with copies of every entry, owned by the caller; *out is null
  // when it cannot be made.
  virtual int32_t Clone(IRkMap** out) = 0;
};
