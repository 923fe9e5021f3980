/*
 * Holds one PP_Var and keeps its reference count right. Values carried inline never reach the
 * runtime; strings and dictionaries go through the PPB_Var table, which is asked for at each use.
 * Copying adds a reference, moving and Detach leave undefined behind, and the destructor releases
 * what is left, so each reference has one owner.
 */
#include "platform/pepper/Var.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/pepper/BrowserInterface.h"
#include "platform/pepper/c/PepperBrowser.h"

namespace pp {

namespace {

bool isReferenced(const PP_Var& var) { return var.type == PP_VARTYPE_STRING || var.type == PP_VARTYPE_DICTIONARY; }

PP_Var undefinedVar() {
  PP_Var var{};
  var.type = PP_VARTYPE_UNDEFINED;
  return var;
}

void addRefVar(const PP_Var& var) {
  if (!isReferenced(var)) return;
  if (const auto* table = browserInterface<PPB_Var_1_2>(PPB_VAR_INTERFACE_1_2)) table->AddRef(var);
}

void releaseVar(const PP_Var& var) {
  if (!isReferenced(var)) return;
  if (const auto* table = browserInterface<PPB_Var_1_2>(PPB_VAR_INTERFACE_1_2)) table->Release(var);
}

PP_Var stringVar(const char* data, size_t size) {
  const auto* table = browserInterface<PPB_Var_1_2>(PPB_VAR_INTERFACE_1_2);
  // The runtime takes a 32-bit length, so a longer string is refused; the cast alone would turn
  // 4294967297 bytes into 1.
  if (!table || size > std::numeric_limits<uint32_t>::max()) return undefinedVar();
  return table->VarFromUtf8(data, static_cast<uint32_t>(size));
}

}  // namespace

Var::Var() : var_(undefinedVar()) {}

Var::Var(Null) : var_(undefinedVar()) { var_.type = PP_VARTYPE_NULL; }

Var::Var(bool value) : var_(undefinedVar()) {
  var_.type = PP_VARTYPE_BOOL;
  var_.value.as_bool = value ? PP_TRUE : PP_FALSE;
}

Var::Var(int32_t value) : var_(undefinedVar()) {
  var_.type = PP_VARTYPE_INT32;
  var_.value.as_int = value;
}

Var::Var(double value) : var_(undefinedVar()) {
  var_.type = PP_VARTYPE_DOUBLE;
  var_.value.as_double = value;
}

Var::Var(const char* utf8) : var_(utf8 ? stringVar(utf8, std::char_traits<char>::length(utf8)) : undefinedVar()) {}

Var::Var(const std::string& utf8) : var_(stringVar(utf8.data(), utf8.size())) {}

Var::Var(const PP_Var& var) : var_(var) { addRefVar(var_); }

// No AddRef here: the destructor's Release pays off the reference the caller handed over.
Var::Var(PassRef, const PP_Var& var) : var_(var) {}

Var::Var(const Var& other) : var_(other.var_) { addRefVar(var_); }

Var::Var(Var&& other) noexcept : var_(std::exchange(other.var_, undefinedVar())) {}

Var& Var::operator=(const Var& other) {
  if (this != &other) {
    // With two Vars sharing one string, the count goes 2, 3, 2 and never drops below where it
    // began.
    addRefVar(other.var_);
    releaseVar(var_);
    var_ = other.var_;
  }
  return *this;
}

Var& Var::operator=(Var&& other) noexcept {
  // A self-move would otherwise release the reference and then keep the id.
  if (this != &other) {
    releaseVar(var_);
    var_ = std::exchange(other.var_, undefinedVar());
  }
  return *this;
}

Var::~Var() { releaseVar(var_); }

// This is no JavaScript truthiness: the number 1 or a non-empty string gives false.
bool Var::AsBool() const { return is_bool() && var_.value.as_bool != PP_FALSE; }

int32_t Var::AsInt() const {
  if (is_int()) return var_.value.as_int;
  if (!is_double()) return 0;
  const double d = var_.value.as_double;
  // Converting a double outside the 32-bit range is undefined; page values
  // are outside input, so they are held to the range first.
  if (std::isnan(d)) return 0;
  // 3e9 gives 2147483647 and -7.9 gives -7.
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

double Var::AsDouble() const {
  if (is_int()) return var_.value.as_int;
  return is_double() ? var_.value.as_double : 0.0;
}

std::string Var::AsString() const {
  if (!is_string()) return std::string();
  const auto* table = browserInterface<PPB_Var_1_2>(PPB_VAR_INTERFACE_1_2);
  if (!table) return std::string();
  uint32_t length = 0;
  const char* data = table->VarToUtf8(var_, &length);
  // Copied by length, as the bytes live only as long as the runtime's string and may contain NULs.
  return data ? std::string(data, length) : std::string();
}

PP_Var Var::Detach() { return std::exchange(var_, undefinedVar()); }

}  // namespace pp
