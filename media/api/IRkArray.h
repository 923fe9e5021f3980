// An ordered list of loosely typed values that the SDK hands across its
// interface (track lists, backup URLs, a map's keys, array options). Results:
// 0 done; 2 a null out pointer or an index not below the count; 3 a value
// whose kind does not admit the requested type, or a null object (the out
// value is then left as it was). Texts are zero-terminated UTF-16.
//
// Every family takes its types in one order: bool, uint8, int8, int32, int64,
// uint32, uint64, float, double, text, object. Any integer or bool reads as
// any integer type through the low bytes of its value (an int8 -1 reads as
// uint32 4294967295), a bool read is true for a non-zero low byte; a float
// and a double read as either; a text or an object only as itself.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkArray : public IRkRoot {
 public:
  // Append one value; always 0. A text is copied (null appends an empty
  // text); an object gets one reference from the array (null is kept as null).
  virtual int32_t AddBool(bool value) = 0;
  virtual int32_t AddUInt8(uint8_t value) = 0;
  virtual int32_t AddInt8(int8_t value) = 0;
  virtual int32_t AddInt32(int32_t value) = 0;
  virtual int32_t AddInt64(int64_t value) = 0;
  virtual int32_t AddUInt32(uint32_t value) = 0;
  virtual int32_t AddUInt64(uint64_t value) = 0;
  virtual int32_t AddFloat(float value) = 0;
  virtual int32_t AddDouble(double value) = 0;
  virtual int32_t AddString(const char16_t* value) = 0;
  virtual int32_t AddInterface(IRkRoot* value) = 0;

  // Insert before the value at `index`, or append when `index` is not below
  // the count; always 0. The later values move up, unchanged.
  virtual int32_t InsertBool(uint32_t index, bool value) = 0;
  virtual int32_t InsertUInt8(uint32_t index, uint8_t value) = 0;
  virtual int32_t InsertInt8(uint32_t index, int8_t value) = 0;
  virtual int32_t InsertInt32(uint32_t index, int32_t value) = 0;
  virtual int32_t InsertInt64(uint32_t index, int64_t value) = 0;
  virtual int32_t InsertUInt32(uint32_t index, uint32_t value) = 0;
  virtual int32_t InsertUInt64(uint32_t index, uint64_t value) = 0;
  virtual int32_t InsertFloat(uint32_t index, float value) = 0;
  virtual int32_t InsertDouble(uint32_t index, double value) = 0;
  virtual int32_t InsertString(uint32_t index, const char16_t* value) = 0;
  virtual int32_t InsertInterface(uint32_t index, IRkRoot* value) = 0;

  virtual int32_t GetBool(uint32_t index, bool* value) = 0;
  virtual int32_t GetUInt8(uint32_t index, uint8_t* value) = 0;
  virtual int32_t GetInt8(uint32_t index, int8_t* value) = 0;
  virtual int32_t GetInt32(uint32_t index, int32_t* value) = 0;
  virtual int32_t GetInt64(uint32_t index, int64_t* value) = 0;
  virtual int32_t GetUInt32(uint32_t index, uint32_t* value) = 0;
  virtual int32_t GetUInt64(uint32_t index, uint64_t* value) = 0;
  virtual int32_t GetFloat(uint32_t index, float* value) = 0;
  virtual int32_t GetDouble(uint32_t index, double* value) = 0;
  // The array's own text, valid until that value is changed or removed.
  virtual int32_t GetString(uint32_t index, const char16_t** value) = 0;
  // The object with one added reference, which the caller releases.
  virtual int32_t GetInterface(uint32_t index, IRkRoot** value) = 0;

  virtual bool Contains(IRkRoot* value) = 0;
  // Index of the first value that holds exactly this object, else -1; counts are unchanged.
  virtual int32_t IndexOf(IRkRoot* value) = 0;
  virtual int32_t GetCount() = 0;
  // Removes one value (a text freed, an object released); the later ones move down.
  virtual int32_t RemoveAt(uint32_t index) = 0;
  virtual int32_t Clear() = 0;
  virtual bool IsEmpty() = 0;
  // A new array with copies of every value (texts copied, one added reference
  // per object), owned by the caller; *out is null when it cannot be made.
  virtual int32_t Clone(IRkArray** out) = 0;
};
