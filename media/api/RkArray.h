// The SDK's list container (IRkArray): values in a contiguous sequence that
// grows at the end; insertion and removal move the later values, each with
// its own kind, ownership and matcher.
#pragma once

#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/RkRoot.h"
#include "media/api/RkUniversalType.h"

// All writes go through insert and all indexed reads through read. A new kind of value therefore
// needs a factory and a reader in RkUniversalType, and an Add, an Insert and a Get here.
class RkArray final : public RkRoot<IRkArray> {
 public:
  RkArray() = default;

  // Each Add puts its value after the last one and returns what insert returns, which is 0.
  int32_t AddBool(bool value) override;
  int32_t AddUInt8(uint8_t value) override;
  int32_t AddInt8(int8_t value) override;
  int32_t AddInt32(int32_t value) override;
  int32_t AddInt64(int64_t value) override;
  int32_t AddUInt32(uint32_t value) override;
  int32_t AddUInt64(uint64_t value) override;
  int32_t AddFloat(float value) override;
  int32_t AddDouble(double value) override;
  int32_t AddString(const char16_t* value) override;
  int32_t AddInterface(IRkRoot* value) override;

  // The index is the position the new value will have; one beyond the count means the end.
  int32_t InsertBool(uint32_t index, bool value) override;
  int32_t InsertUInt8(uint32_t index, uint8_t value) override;
  int32_t InsertInt8(uint32_t index, int8_t value) override;
  int32_t InsertInt32(uint32_t index, int32_t value) override;
  int32_t InsertInt64(uint32_t index, int64_t value) override;
  int32_t InsertUInt32(uint32_t index, uint32_t value) override;
  int32_t InsertUInt64(uint32_t index, uint64_t value) override;
  int32_t InsertFloat(uint32_t index, float value) override;
  int32_t InsertDouble(uint32_t index, double value) override;
  int32_t InsertString(uint32_t index, const char16_t* value) override;
  int32_t InsertInterface(uint32_t index, IRkRoot* value) override;

  // The out value is written by the stored value's reader, so test the result before using it.
  int32_t GetBool(uint32_t index, bool* value) override;
  int32_t GetUInt8(uint32_t index, uint8_t* value) override;
  int32_t GetInt8(uint32_t index, int8_t* value) override;
  int32_t GetInt32(uint32_t index, int32_t* value) override;
  int32_t GetInt64(uint32_t index, int64_t* value) override;
  int32_t GetUInt32(uint32_t index, uint32_t* value) override;
  int32_t GetUInt64(uint32_t index, uint64_t* value) override;
  int32_t GetFloat(uint32_t index, float* value) override;
  int32_t GetDouble(uint32_t index, double* value) override;
  int32_t GetString(uint32_t index, const char16_t** value) override;
  int32_t GetInterface(uint32_t index, IRkRoot** value) override;

  // Objects are found by identity, and null is never found.
  bool Contains(IRkRoot* value) override;
  int32_t IndexOf(IRkRoot* value) override;
  int32_t GetCount() override;
  int32_t RemoveAt(uint32_t index) override;
  int32_t Clear() override;
  bool IsEmpty() override;
  // Answers 2 for a null out pointer and leaves this list unchanged.
  int32_t Clone(IRkArray** out) override;

 private:
  // Takes the wrapper as an rvalue so that it is moved into the vector rather than copied.
  int32_t insert(uint32_t index, RkUniversalType&& value);
  // 2 for a null out pointer or an index out of range, else the value's read.
  template <class T>
  int32_t read(uint32_t index, T* out, int32_t (RkUniversalType::*reader)(T*));

  // A value's position here is the index the host uses, so inserting or erasing before it
  // renumbers it.
  std::vector<RkUniversalType> m_values;
};
