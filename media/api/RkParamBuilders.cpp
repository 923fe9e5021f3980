/*
 * Turns plain arguments into typed option parameters. The short forms delegate to their Ex forms
 * with zero, false or null extras; the other builders create the object with its type, then fill
 * the part that matches. Type and filler must agree here, because the object does not check one
 * against the other.
 */
#include "media/api/RkParamBuilders.h"

#include "media/api/RkOptionalParam.h"

IRkOptionalParam* RkBuildLongParam(int32_t key, int64_t value) { return RkBuildLongParamEx(key, value, 0, 0); }

IRkOptionalParam* RkBuildLongParamEx(int32_t key, int64_t value, int64_t param1, int64_t param2) {
  RkOptionalParam* param = RkOptionalParam::create(key, RK_OPTIONAL_PARAM_TYPE_LONG);
  // The braces follow the order key, value, param1, param2: key 7 and value 5 from the short form
  // give {7, 5, 0, 0}.
  if (param) param->setLong({key, value, param1, param2});
  return param;
}

IRkOptionalParam* RkBuildFloatParam(int32_t key, float value) { return RkBuildFloatParamEx(key, value, 0, 0); }

IRkOptionalParam* RkBuildFloatParamEx(int32_t key, float value, float param1, float param2) {
  RkOptionalParam* param = RkOptionalParam::create(key, RK_OPTIONAL_PARAM_TYPE_FLOAT);
  if (param) param->setFloat({key, value, param1, param2});
  return param;
}

IRkOptionalParam* RkBuildBoolParam(int32_t key, bool value) { return RkBuildBoolParamEx(key, value, false, false); }

IRkOptionalParam* RkBuildBoolParamEx(int32_t key, bool value, bool param1, bool param2) {
  RkOptionalParam* param = RkOptionalParam::create(key, RK_OPTIONAL_PARAM_TYPE_BOOL);
  if (param) param->setBool({key, value, param1, param2});
  return param;
}

IRkOptionalParam* RkBuildStringParam(int32_t key, const char16_t* value) {
  return RkBuildStringParamEx(key, value, nullptr, nullptr);
}

IRkOptionalParam* RkBuildStringParamEx(int32_t key, const char16_t* value, const char16_t* param1,
                                       const char16_t* param2) {
  RkOptionalParam* param = RkOptionalParam::create(key, RK_OPTIONAL_PARAM_TYPE_STRING);
  // A text whose copy fails is left null, and the parameter is still returned.
  if (param) param->setStrings(key, value, param1, param2);
  return param;
}

IRkOptionalParam* RkBuildArrayParam(int32_t key, IRkArray* array) {
  RkOptionalParam* param = RkOptionalParam::create(key, RK_OPTIONAL_PARAM_TYPE_ARRAY);
  if (param) param->setArray(array);
  return param;
}

IRkOptionalParam* RkBuildStringArrayParam(int32_t key, IRkArray* array) {
  RkOptionalParam* param = RkOptionalParam::create(key, RK_OPTIONAL_PARAM_TYPE_STRING_ARRAY);
  // Uses the same slot as the integer array; both array getters return it, so only the type tells
  // them apart.
  if (param) param->setArray(array);
  return param;
}
