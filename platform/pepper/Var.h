// A JavaScript value held by the plug-in. Copies of strings and dictionaries
// share the runtime's value and hold a reference each; the last one to go
// releases it. A Var may be made, copied and dropped on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pepper/c/PepperTypes.h"

namespace pp {

class Var {
 public:
  struct Null {};
  // Takes over a reference the caller owns instead of adding one.
  struct PassRef {};

  Var();  // undefined
  Var(Null);
  Var(bool value);
  Var(int32_t value);
  Var(double value);
  // Strings need the runtime; without it the value stays undefined.
  Var(const char* utf8);
  Var(const std::string& utf8);
  // Shares a value the runtime lent, adding a reference.
  explicit Var(const PP_Var& var);
  Var(PassRef, const PP_Var& var);
  Var(const Var& other);
  Var(Var&& other) noexcept;
  Var& operator=(const Var& other);
  Var& operator=(Var&& other) noexcept;
  virtual ~Var();

  bool is_undefined() const { return var_.type == PP_VARTYPE_UNDEFINED; }
  bool is_null() const { return var_.type == PP_VARTYPE_NULL; }
  bool is_bool() const { return var_.type == PP_VARTYPE_BOOL; }
  bool is_int() const { return var_.type == PP_VARTYPE_INT32; }
  bool is_double() const { return var_.type == PP_VARTYPE_DOUBLE; }
  bool is_number() const { return is_int() || is_double(); }
  bool is_string() const { return var_.type == PP_VARTYPE_STRING; }
  bool is_dictionary() const { return var_.type == PP_VARTYPE_DICTIONARY; }

  // Conversions never fail: a value of another kind gives false, 0 or "".
  bool AsBool() const;
  // A double is truncated toward zero and held to the 32-bit range (NaN: 0).
  int32_t AsInt() const;
  double AsDouble() const;
  std::string AsString() const;

  const PP_Var& pp_var() const { return var_; }
  // Hands the reference to the caller; this Var becomes undefined.
  PP_Var Detach();

 protected:
  PP_Var var_;
};

}  // namespace pp
