// The SDK's option parameter (IRkOptionalParam), filled once by one of the
// builders (RkParamBuilders.h) and read-only afterwards, so that the host and
// the player's task threads may read it at once. The texts of a string
// parameter are its own copies on the C heap; an array parameter holds one
// reference on its array.
#pragma once

#include "media/api/IRkOptionalParam.h"
#include "media/api/RkRoot.h"

class RkOptionalParam final : public RkRoot<IRkOptionalParam> {
 public:
  // Null when memory runs out; the blocks are zero and the type is `type`.
  static RkOptionalParam* create(int32_t key, int32_t type);

  // The builders' fillers. A text that cannot be copied stays null.
  void setLong(const RkLongParamBlock& block) { m_long = block; }
  void setFloat(const RkFloatParamBlock& block) { m_float = block; }
  void setBool(const RkBoolParamBlock& block) { m_bool = block; }
  void setStrings(int32_t key, const char16_t* value, const char16_t* param1, const char16_t* param2);
  // Adds a reference to a non-null array.
  void setArray(IRkArray* array);

  int32_t GetParamType() override { return m_type; }
  int32_t GetKey() override { return m_key; }
  RkLongParamBlock GetLongParam() override { return m_long; }
  RkFloatParamBlock GetFloatParam() override { return m_float; }
  RkBoolParamBlock GetBoolParam() override { return m_bool; }
  RkStringParamBlock GetStringParam() override { return m_string; }
  IRkArray* GetArrayParam() override { return m_array; }
  IRkArray* GetStringArrayParam() override { return m_array; }

 private:
  RkOptionalParam(int32_t key, int32_t type) : m_key(key), m_type(type) {}
  ~RkOptionalParam() override;

  const int32_t m_key;
  const int32_t m_type;
  RkLongParamBlock m_long{};
  RkFloatParamBlock m_float{};
  RkBoolParamBlock m_bool{};
  RkStringParamBlock m_string{};
  IRkArray* m_array = nullptr;
};
