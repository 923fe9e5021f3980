/*
 * Holds a list of mixed-kind values by wrapping each one in an RkUniversalType and keeping the
 * wrappers in one vector. An Add or Insert method builds the wrapper for its kind and hands it to
 * insert, which picks the position. A Get method names the reader for its kind, and read checks
 * the arguments before running that reader on the stored value. Nothing here locks, so threads
 * that share an array must take turns.
 */
#include "media/api/RkArray.h"

#include <new>
#include <utility>

// An index at or past the end is clamped to the end, so a write has no range error. With 3 values,
// index 1 lands before the second value, while 7 and UINT32_MAX both append. Values after the
// position move up by one and so change their index.
int32_t RkArray::insert(uint32_t index, RkUniversalType&& value) {
  const size_t position = index < m_values.size() ? index : m_values.size();
  m_values.insert(m_values.begin() + static_cast<std::ptrdiff_t>(position), std::move(value));
  return 0;
}

// The caller passes the RkUniversalType method that reads the wanted kind. The null and range
// tests must come first, because the vector's operator[] checks nothing. A 2 from here leaves the
// out value untouched; otherwise the reader's own result is returned unchanged.
template <class T>
int32_t RkArray::read(uint32_t index, T* out, int32_t (RkUniversalType::*reader)(T*)) {
  if (!out || index >= m_values.size()) return 2;
  return (m_values[index].*reader)(out);
}

// UINT32_MAX lies past the end of the list, so the clamp in insert turns an Add into an append.
int32_t RkArray::AddBool(bool value) { return insert(UINT32_MAX, RkUniversalType::fromBool(value)); }
int32_t RkArray::AddUInt8(uint8_t value) { return insert(UINT32_MAX, RkUniversalType::fromUInt8(value)); }
int32_t RkArray::AddInt8(int8_t value) { return insert(UINT32_MAX, RkUniversalType::fromInt8(value)); }
int32_t RkArray::AddInt32(int32_t value) { return insert(UINT32_MAX, RkUniversalType::fromInt32(value)); }
int32_t RkArray::AddInt64(int64_t value) { return insert(UINT32_MAX, RkUniversalType::fromInt64(value)); }
int32_t RkArray::AddUInt32(uint32_t value) { return insert(UINT32_MAX, RkUniversalType::fromUInt32(value)); }
int32_t RkArray::AddUInt64(uint64_t value) { return insert(UINT32_MAX, RkUniversalType::fromUInt64(value)); }
int32_t RkArray::AddFloat(float value) { return insert(UINT32_MAX, RkUniversalType::fromFloat(value)); }
int32_t RkArray::AddDouble(double value) { return insert(UINT32_MAX, RkUniversalType::fromDouble(value)); }
int32_t RkArray::AddString(const char16_t* value) { return insert(UINT32_MAX, RkUniversalType::fromString(value)); }
int32_t RkArray::AddInterface(IRkRoot* value) { return insert(UINT32_MAX, RkUniversalType::fromInterface(value)); }

// An index past the end is no error here, unlike in the Get methods and RemoveAt: the value is
// appended and the result is 0.
int32_t RkArray::InsertBool(uint32_t index, bool value) { return insert(index, RkUniversalType::fromBool(value)); }
int32_t RkArray::InsertUInt8(uint32_t index, uint8_t value) { return insert(index, RkUniversalType::fromUInt8(value)); }
int32_t RkArray::InsertInt8(uint32_t index, int8_t value) { return insert(index, RkUniversalType::fromInt8(value)); }
int32_t RkArray::InsertInt32(uint32_t index, int32_t value) { return insert(index, RkUniversalType::fromInt32(value)); }
int32_t RkArray::InsertInt64(uint32_t index, int64_t value) { return insert(index, RkUniversalType::fromInt64(value)); }
int32_t RkArray::InsertUInt32(uint32_t index, uint32_t value) {
  return insert(index, RkUniversalType::fromUInt32(value));
}
int32_t RkArray::InsertUInt64(uint32_t index, uint64_t value) {
  return insert(index, RkUniversalType::fromUInt64(value));
}
int32_t RkArray::InsertFloat(uint32_t index, float value) { return insert(index, RkUniversalType::fromFloat(value)); }
int32_t RkArray::InsertDouble(uint32_t index, double value) {
  return insert(index, RkUniversalType::fromDouble(value));
}
int32_t RkArray::InsertString(uint32_t index, const char16_t* value) {
  return insert(index, RkUniversalType::fromString(value));
}
int32_t RkArray::InsertInterface(uint32_t index, IRkRoot* value) {
  return insert(index, RkUniversalType::fromInterface(value));
}

// T is deduced from both the out pointer and the reader, so pairing a pointer with the reader of
// another kind does not compile.
int32_t RkArray::GetBool(uint32_t index, bool* value) { return read(index, value, &RkUniversalType::readBool); }
int32_t RkArray::GetUInt8(uint32_t index, uint8_t* value) { return read(index, value, &RkUniversalType::readUInt8); }
int32_t RkArray::GetInt8(uint32_t index, int8_t* value) { return read(index, value, &RkUniversalType::readInt8); }
int32_t RkArray::GetInt32(uint32_t index, int32_t* value) { return read(index, value, &RkUniversalType::readInt32); }
int32_t RkArray::GetInt64(uint32_t index, int64_t* value) { return read(index, value, &RkUniversalType::readInt64); }
int32_t RkArray::GetUInt32(uint32_t index, uint32_t* value) { return read(index, value, &RkUniversalType::readUInt32); }
int32_t RkArray::GetUInt64(uint32_t index, uint64_t* value) { return read(index, value, &RkUniversalType::readUInt64); }
int32_t RkArray::GetFloat(uint32_t index, float* value) { return read(index, value, &RkUniversalType::readFloat); }
int32_t RkArray::GetDouble(uint32_t index, double* value) { return read(index, value, &RkUniversalType::readDouble); }
int32_t RkArray::GetString(uint32_t index, const char16_t** value) {
  return read(index, value, &RkUniversalType::readString);
}
int32_t RkArray::GetInterface(uint32_t index, IRkRoot** value) {
  return read(index, value, &RkUniversalType::readInterface);
}

bool RkArray::Contains(IRkRoot* value) { return IndexOf(value) != -1; }

// Compares pointers, not contents, and answers the first match. Entries whose object() is null are
// skipped, so a search for null gives -1 and Contains(null) is false.
int32_t RkArray::IndexOf(IRkRoot* value) {
  for (size_t i = 0; i < m_values.size(); ++i) {
    IRkRoot* held = m_values[i].object();
    if (held && held == value) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t RkArray::GetCount() { return static_cast<int32_t>(m_values.size()); }

// Later values move down by one: removing index 1 of 3 leaves the former index 2 at index 1. A
// loop that removes as it goes must allow for that.
int32_t RkArray::RemoveAt(uint32_t index) {
  if (index >= m_values.size()) return 2;
  m_values.erase(m_values.begin() + index);
  return 0;
}

int32_t RkArray::Clear() {
  m_values.clear();
  return 0;
}

bool RkArray::IsEmpty() { return m_values.empty(); }

// The copy has its own vector, so later adds and removals on one list do not show in the other.
int32_t RkArray::Clone(IRkArray** out) {
  if (!out) return 2;
  RkArray* copy = new (std::nothrow) RkArray();
  if (copy) copy->m_values = m_values;
  *out = copy;
  return 0;
}
