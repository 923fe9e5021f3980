// The conventions every class of the add-on follows, over the C Node-API:
// arguments read by position (missing ones read as undefined); a failed
// conversion leaves a JS exception pending (Node-API's last error text, or
// "Error in native callback") and yields an empty value, and the method goes
// on; a constructor called without `new` throws the TypeError of classes.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pagrins {

// One native call's arguments and receiver.
class CallInfo {
 public:
  CallInfo(napi_env env, napi_callback_info info);

  napi_env env() const { return env_; }
  napi_value self() const { return self_; }
  size_t count() const { return count_; }
  napi_value arg(size_t i) const;
  void* data() const { return data_; }
  bool constructCall() const { return newTarget_ != nullptr; }

  std::string String(size_t i) const;
  int32_t Int32(size_t i) const;
  bool Bool(size_t i) const;
  // A typed array's memory and element count; null and 0 on failure.
  void* TypedArray(size_t i, size_t& elements, size_t* byteLength = nullptr) const;

  napi_value Undefined() const;
  napi_value Number(int32_t value) const;
  napi_value Boolean(bool value) const;
  // Throws an Error with `message`; answers undefined.
  napi_value ThrowError(const char* message) const;

 private:
  // Leaves the pending exception of a failed conversion.
  void Failed() const;

  napi_env env_;
  napi_value self_ = nullptr;
  napi_value newTarget_ = nullptr;
  std::vector<napi_value> args_;
  size_t count_ = 0;
  void* data_ = nullptr;
};

struct MethodSpec {
  const char* name;
  napi_callback callback;
};

// A Buffer over the same memory as the typed array `typedArray`, made by
// the Buffer.from of the environment over the array's ArrayBuffer: it holds
// that ArrayBuffer, so the memory stays alive as long as either is held (and
// a detached ArrayBuffer reads as empty, never as freed memory). Undefined,
// with the exception pending, when that fails.
napi_value SharedBuffer(napi_env env, napi_value typedArray);

// Defines a class with prototype methods (writable, enumerable, not
// configurable) and sets its constructor on `exports`; a failure to set it
// is thrown as a JS exception.
void DefineClass(napi_env env, napi_value exports, const char* name, napi_callback constructor,
                 const std::vector<MethodSpec>& methods);

// Throws the classes' TypeError when `info` is not a construct call; true
// when it was one.
bool RequireNew(const CallInfo& info);

// Wraps `native` in the receiver; `finalize` runs when JS lets it go.
void WrapObject(const CallInfo& info, void* native, napi_finalize finalize);
// The native object of a receiver, null when none.
void* UnwrapObject(const CallInfo& info);

}  // namespace pagrins
