// An ordered list of loosely typed values that the SDK hands across its
// interface (track lists, backup URLs, a map's keys). Results: 0 done; 2 a
// null out pointer or an index not below the count; 3 a value of another kind
// (the out value is then left as it was). Texts are zero-terminated UTF-16.
//
// For now the list offers the operations the assets, compositions and frame
// buffers need; the typed families of bools, small integers and floats join
// them in the same order later.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkArray : public IRkRoot {
 public:
  // Appends one value; always 0.
  virtual int32_t AddInt32(int32_t value) = 0;
  // Appends a copy of the text (null appends an empty text); always 0.
  virtual int32_t AddString(const char16_t* value) = 0;
  // Appends the object and holds one reference on it (null is kept as null); always 0.
  virtual int32_t AddInterface(IRkRoot* value) = 0;

  // Inserts before the value at `index`, or appends when `index` is not below the count; always 0.
  virtual int32_t InsertInterface(uint32_t index, IRkRoot* value) = 0;

  virtual int32_t GetInt32(uint32_t index, int32_t* value) = 0;
  // The array's own text, valid until that value is changed or removed.
  virtual int32_t GetString(uint32_t index, const char16_t** value) = 0;
  // The object with one added reference, which the caller releases; 3 for a null one.
  virtual int32_t GetInterface(uint32_t index, IRkRoot** value) = 0;

  virtual bool Contains(IRkRoot* value) = 0;
  // Index of the first value that holds exactly this object, else -1; counts are unchanged.
  virtual int32_t IndexOf(IRkRoot* value) = 0;
  virtual int32_t GetCount() = 0;
  // Removes one value (a text freed, an object released); the later ones move down.
  virtual int32_t RemoveAt(uint32_t index) = 0;
  virtual int32_t Clear() = 0;
  // A new array with copies of every value (texts copied, one added reference
  // per object), owned by the caller; *out is null when it cannot be made.
  virtual int32_t Clone(IRkArray** out) = 0;
};
