// One typed player option (IRkPlayer::SetPlayerOptionalParam): a key and a
// value of one of six types. A bool option carries two extra flags, a long
// option two extra 64-bit values.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkArray;

enum RkOptionalParamType : int32_t {
  RK_OPTIONAL_PARAM_BOOL = 1,
  RK_OPTIONAL_PARAM_LONG = 2,
  RK_OPTIONAL_PARAM_FLOAT = 3,
  RK_OPTIONAL_PARAM_STRING = 4,
  RK_OPTIONAL_PARAM_ARRAY = 5,
  RK_OPTIONAL_PARAM_STRING_ARRAY = 6,
};

class IRkOptionalParam : public IRkRoot {
 public:
  virtual int32_t GetKey() = 0;
  virtual int32_t GetParamType() = 0;
  // The value and the first extra flag.
  virtual bool GetBoolValue(bool* firstExtra) = 0;
  // The value and the first extra value.
  virtual int64_t GetLongValue(int64_t* firstExtra) = 0;
  virtual float GetFloatValue() = 0;
  // May be null.
  virtual const char16_t* GetStringValue() = 0;
  // Borrowed; null when the option holds none.
  virtual IRkArray* GetArrayValue() = 0;
  virtual IRkArray* GetStringArrayValue() = 0;
};
