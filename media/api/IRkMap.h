// A dictionary of loosely typed values keyed by UTF-16 text, ordered by UTF-16
// code unit (a key before its extensions). A value once stored under a key
// stays: setting a present key changes nothing (the new value is dropped) and
// still answers 0. Results: 0 done; 2 a null key or out pointer, or an absent
// key; 3 a value whose kind does not admit the requested type, or a null
// object (the out value is then left as it was). Values read as IRkArray's do;
// the families take their types in the same order.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkArray;

class IRkMap : public IRkRoot {
 public:
  virtual int32_t SetBool(const char16_t* key, bool value) = 0;
  virtual int32_t SetUInt8(const char16_t* key, uint8_t value) = 0;
  virtual int32_t SetInt8(const char16_t* key, int8_t value) = 0;
  virtual int32_t SetInt32(const char16_t* key, int32_t value) = 0;
  virtual int32_t SetInt64(const char16_t* key, int64_t value) = 0;
  virtual int32_t SetUInt32(const char16_t* key, uint32_t value) = 0;
  virtual int32_t SetUInt64(const char16_t* key, uint64_t value) = 0;
  virtual int32_t SetFloat(const char16_t* key, float value) = 0;
  virtual int32_t SetDouble(const char16_t* key, double value) = 0;
  // Stores a copy of the text (null stores an empty text).
  virtual int32_t SetString(const char16_t* key, const char16_t* value) = 0;
  // Holds one reference on a non-null object.
  virtual int32_t SetInterface(const char16_t* key, IRkRoot* value) = 0;

  virtual int32_t GetBool(const char16_t* key, bool* value) = 0;
  virtual int32_t GetUInt8(const char16_t* key, uint8_t* value) = 0;
  virtual int32_t GetInt8(const char16_t* key, int8_t* value) = 0;
  virtual int32_t GetInt32(const char16_t* key, int32_t* value) = 0;
  virtual int32_t GetInt64(const char16_t* key, int64_t* value) = 0;
  virtual int32_t GetUInt32(const char16_t* key, uint32_t* value) = 0;
  virtual int32_t GetUInt64(const char16_t* key, uint64_t* value) = 0;
  virtual int32_t GetFloat(const char16_t* key, float* value) = 0;
  virtual int32_t GetDouble(const char16_t* key, double* value) = 0;
  // The map's own text, valid while the entry exists.
  virtual int32_t GetString(const char16_t* key, const char16_t** value) = 0;
  // The object with one added reference, which the caller releases.
  virtual int32_t GetInterface(const char16_t* key, IRkRoot** value) = 0;

  virtual int32_t GetCount() = 0;
  // 2 for an absent key.
  virtual int32_t Remove(const char16_t* key) = 0;
  virtual int32_t Clear() = 0;
  virtual bool IsEmpty() = 0;
  // A new array of the keys in key order, owned by the caller. A map without
  // entries answers 0 and leaves *out as it was.
  virtual int32_t GetKeys(IRkArray** out) = 0;
  // A new map with copies of every entry, owned by the caller; *out is null
  // when it cannot be made.
  virtual int32_t Clone(IRkMap** out) = 0;
};
