// The SDK's list container (IRkArray): values in a growable sequence.
#pragma once

#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/RkRoot.h"
#include "media/api/RkUniversalType.h"

class RkArray final : public RkRoot<IRkArray> {
 public:
  RkArray() = default;

  int32_t AddInt32(int32_t value) override;
  int32_t AddString(const char16_t* value) override;
  int32_t AddInterface(IRkRoot* value) override;
  int32_t InsertInterface(uint32_t index, IRkRoot* value) override;
  int32_t GetInt32(uint32_t index, int32_t* value) override;
  int32_t GetString(uint32_t index, const char16_t** value) override;
  int32_t GetInterface(uint32_t index, IRkRoot** value) override;
  bool Contains(IRkRoot* value) override;
  int32_t IndexOf(IRkRoot* value) override;
  int32_t GetCount() override;
  int32_t RemoveAt(uint32_t index) override;
  int32_t Clear() override;
  int32_t Clone(IRkArray** out) override;

 private:
  // Null when `index` is out of range.
  const RkUniversalType* at(uint32_t index) const;

  std::vector<RkUniversalType> m_values;
};
