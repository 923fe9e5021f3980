/*
 * Wraps the C Node-API calls that the class bindings share. A CallInfo captures the receiver, the
 * arguments and new.target when a callback starts, and its readers convert arguments by index,
 * going through Failed when a value has the wrong type. DefineClass publishes a class, RequireNew
 * guards its constructor, and WrapObject ties a native object to the receiver for later callbacks
 * to fetch with UnwrapObject.
 */
#include "addons/docviewer/node_binding/NapiSupport.h"

namespace pagrins {

namespace {
constexpr size_t kMaxArgs = 16;

size_t ElementBytes(napi_typedarray_type type) {
  switch (type) {
    case napi_int16_array:
    case napi_uint16_array: return 2;
    case napi_int32_array:
    case napi_uint32_array:
    case napi_float32_array: return 4;
    case napi_float64_array:
    case napi_bigint64_array:
    case napi_biguint64_array: return 8;
    default: return 1;
  }
}
}  // namespace

CallInfo::CallInfo(napi_env env, napi_callback_info info) : env_(env) {
  size_t count = kMaxArgs;
  args_.resize(kMaxArgs);
  napi_get_cb_info(env, info, &count, args_.data(), &self_, &data_);
  // Node-API reports the number of arguments passed, which can exceed the slots: with 20 arguments
  // count() answers 20 while args_ keeps the first 16, and with 3 args_ shrinks to 3.
  count_ = count;
  args_.resize(count < kMaxArgs ? count : kMaxArgs);
  napi_get_new_target(env, info, &newTarget_);
}

napi_value CallInfo::arg(size_t i) const {
  if (i < args_.size()) return args_[i];
  napi_value undefined;
  napi_get_undefined(env_, &undefined);
  return undefined;
}

void CallInfo::Failed() const {
  const napi_extended_error_info* error = nullptr;
  // Read before any other Node-API call, which would reset the last-error record.
  napi_get_last_error_info(env_, &error);
  const char* message = error && error->error_message ? error->error_message : "Error in native callback";
  bool pending = false;
  napi_is_exception_pending(env_, &pending);
  // An exception already pending is kept, so with two bad arguments JS sees the error of the
  // first.
  if (!pending) napi_throw_error(env_, nullptr, message);
}

std::string CallInfo::String(size_t i) const {
  const napi_value value = arg(i);
  size_t length = 0;
  // A null buffer makes this call only measure the UTF-8 length, without the terminator. The
  // second call needs room for that NUL: "abc" gets 4 bytes and is cut back to 3.
  if (napi_get_value_string_utf8(env_, value, nullptr, 0, &length) != napi_ok) {
    Failed();
    return std::string();
  }
  std::string text(length + 1, '\0');
  napi_get_value_string_utf8(env_, value, text.data(), text.size(), &length);
  text.resize(length);
  return text;
}

int32_t CallInfo::Int32(size_t i) const {
  int32_t value = 0;
  // Only a non-number fails: Node-API turns NaN and infinities into 0 and keeps the low 32 bits of
  // a larger value, so 4294967297 reads as 1.
  if (napi_get_value_int32(env_, arg(i), &value) != napi_ok) {
    Failed();
    return 0;
  }
  return value;
}

bool CallInfo::Bool(size_t i) const {
  bool value = false;
  // There is no truthiness conversion: the number 1 fails like any other non-boolean.
  if (napi_get_value_bool(env_, arg(i), &value) != napi_ok) {
    Failed();
    return false;
  }
  return value;
}

void* CallInfo::TypedArray(size_t i, size_t& elements, size_t* byteLength) const {
  napi_typedarray_type type;
  void* data = nullptr;
  napi_value buffer;
  size_t offset = 0;
  elements = 0;
  if (napi_get_typedarray_info(env_, arg(i), &type, &elements, &data, &buffer, &offset) != napi_ok) {
    Failed();
    elements = 0;
    if (byteLength) *byteLength = 0;
    return nullptr;
  }
  // The element count is not a byte count: a Float64Array of 10 elements gives 80 bytes.
  if (byteLength) {
    *byteLength = elements * ElementBytes(type);
  }
  // The pointer already includes the view's byte offset, and the memory still belongs to the
  // ArrayBuffer.
  return data;
}

napi_value CallInfo::Undefined() const {
  napi_value v;
  napi_get_undefined(env_, &v);
  return v;
}

napi_value CallInfo::Number(int32_t value) const {
  napi_value v;
  napi_create_int32(env_, value, &v);
  return v;
}

napi_value CallInfo::Boolean(bool value) const {
  napi_value v;
  napi_get_boolean(env_, value, &v);
  return v;
}

napi_value CallInfo::ThrowError(const char* message) const {
  napi_throw_error(env_, nullptr, message);
  return Undefined();
}

napi_value SharedBuffer(napi_env env, napi_value typedArray) {
  napi_value undefined = nullptr, global = nullptr, bufferClass = nullptr, from = nullptr, arrayBuffer = nullptr,
             result = nullptr;
  napi_get_undefined(env, &undefined);
  napi_typedarray_type type;
  size_t elements = 0, offset = 0;
  void* data = nullptr;
  if (napi_get_typedarray_info(env, typedArray, &type, &elements, &data, &arrayBuffer, &offset) != napi_ok)
    return undefined;
  napi_value args[3];
  args[0] = arrayBuffer;
  // Offset and byte length limit the Buffer to the view: an Int16Array of 4 elements at offset 8
  // gives bytes 8 to 15.
  if (napi_get_global(env, &global) != napi_ok ||
      napi_get_named_property(env, global, "Buffer", &bufferClass) != napi_ok ||
      napi_get_named_property(env, bufferClass, "from", &from) != napi_ok ||
      napi_create_double(env, static_cast<double>(offset), &args[1]) != napi_ok ||
      napi_create_double(env, static_cast<double>(elements * ElementBytes(type)), &args[2]) != napi_ok ||
      napi_call_function(env, bufferClass, from, 3, args, &result) != napi_ok) {
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (!pending) napi_throw_error(env, nullptr, "cannot make a Buffer over the array");
    return undefined;
  }
  return result;
}

bool RequireNew(const CallInfo& info) {
  // On false the constructor has to return at once, with the TypeError left pending.
  if (info.constructCall()) return true;
  napi_throw_type_error(info.env(), nullptr, "Class constructors cannot be invoked without 'new'");
  return false;
}

void DefineClass(napi_env env, napi_value exports, const char* name, napi_callback constructor,
                 const std::vector<MethodSpec>& methods) {
  std::vector<napi_property_descriptor> properties;
  for (const MethodSpec& m : methods) {
    napi_property_descriptor d{};
    d.utf8name = m.name;
    d.method = m.callback;
    d.attributes = static_cast<napi_property_attributes>(napi_writable | napi_enumerable);
    properties.push_back(d);
  }
  napi_value cls = nullptr;
  napi_status status =
      napi_define_class(env, name, NAPI_AUTO_LENGTH, constructor, nullptr, properties.size(), properties.data(), &cls);
  // Skipped when the definition failed, so the error read below belongs to the first step that
  // went wrong.
  if (status == napi_ok) status = napi_set_named_property(env, exports, name, cls);
  if (status != napi_ok) {
    const napi_extended_error_info* error = nullptr;
    napi_get_last_error_info(env, &error);
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (!pending)
      napi_throw_error(env, nullptr, error && error->error_message ? error->error_message : "Error in native callback");
  }
}

void WrapObject(const CallInfo& info, void* native, napi_finalize finalize) {
  napi_wrap(info.env(), info.self(), native, finalize, nullptr, nullptr);
}

void* UnwrapObject(const CallInfo& info) {
  void* native = nullptr;
  // A receiver that was never wrapped yields null without a JS exception, so callers test the
  // result.
  if (napi_unwrap(info.env(), info.self(), &native) != napi_ok) return nullptr;
  return native;
}

}  // namespace pagrins
