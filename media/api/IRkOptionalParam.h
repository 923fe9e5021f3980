// One typed player option (IRkPlayer::SetPlayerOptionalParam): a key and a
// value of one of six types. The bool, long, float and string types carry a
// value and two further values in a block that also repeats the key; the
// array types carry an IRkArray (32-bit integers, or texts). The blocks are
// returned by value, so their field order and widths are part of the
// interface. A parameter never changes after it is built (RkBuildLongParam
// and its siblings, RkParamBuilders.h); the accessors do not check the type:
// a block of another type comes back all zero (texts null).
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkArray;

enum RkOptionalParamType : int32_t {
  RK_OPTIONAL_PARAM_TYPE_BOOL = 1,
  RK_OPTIONAL_PARAM_TYPE_LONG = 2,
  RK_OPTIONAL_PARAM_TYPE_FLOAT = 3,
  RK_OPTIONAL_PARAM_TYPE_STRING = 4,
  RK_OPTIONAL_PARAM_TYPE_ARRAY = 5,
  RK_OPTIONAL_PARAM_TYPE_STRING_ARRAY = 6,
};

struct RkLongParamBlock {
  int32_t key;
  int64_t value;
  int64_t param1;
  int64_t param2;
};

struct RkFloatParamBlock {
  int32_t key;
  float value;
  float param1;
  float param2;
};

struct RkBoolParamBlock {
  int32_t key;
  bool value;
  bool param1;
  bool param2;
};

// The texts point into the parameter and live as long as it does; each may be null.
struct RkStringParamBlock {
  int32_t key;
  const char16_t* value;
  const char16_t* param1;
  const char16_t* param2;
};

class IRkOptionalParam : public IRkRoot {
 public:
  virtual int32_t GetParamType() = 0;
  virtual int32_t GetKey() = 0;
  virtual RkLongParamBlock GetLongParam() = 0;
  virtual RkFloatParamBlock GetFloatParam() = 0;
  virtual RkBoolParamBlock GetBoolParam() = 0;
  virtual RkStringParamBlock GetStringParam() = 0;
  // Borrowed (no reference added); null when the option holds none.
  virtual IRkArray* GetArrayParam() = 0;
  // The same array as GetArrayParam.
  virtual IRkArray* GetStringArrayParam() = 0;
};
