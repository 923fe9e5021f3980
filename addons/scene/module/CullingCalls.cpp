/*
 * Turns the culling calls' JavaScript arguments into a request, runs the perspective or
 * orthographic cull and hands back the result. readCullingRequest checks and converts first, then
 * cull fills the Engine's scratch record. One of two answers follows: answerObject copies the
 * record into new buffers, while answerStored writes it into the Engine's own culling storage. The
 * next cull reuses the scratch record, so it must be answered before the call returns.
 */
#include "addons/scene/module/CullingCalls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "addons/scene/binding/Properties.h"
#include "addons/scene/module/Arguments.h"

namespace tarvo::engine {

namespace {

// The camera values after mask, eye, target and up.
constexpr int kPerspectiveValues = 4;
constexpr int kOrthographicValues = 6;
constexpr int kCameraArguments = 10;  // mask and three vectors

struct CullingRequest {
  uint32_t mask = 0;
  Vector3 eye{};
  Vector3 target{};
  Vector3 up{};
  float values[kOrthographicValues] = {};
  CandidateList candidates;
};

// kRefused makes the call answer null; kThrew leaves the return value alone, as an exception is
// pending.
enum class Reading { kCull, kRefused, kThrew };

Reading readCullingRequest(const v8::FunctionCallbackInfo<v8::Value>& info, int cameraValues, CullingRequest& request) {
  // 14 arguments for a perspective camera, 16 for an orthographic one.
  const int needed = kCameraArguments + cameraValues;
  if (info.Length() < needed) return Reading::kRefused;
  if (!arguments::toUint32(info, 0, request.mask)) return Reading::kThrew;
  // Room for the larger camera: 9 vector numbers and 6 values. Argument i lands at i - 1, as the
  // mask is kept apart.
  float numbers[kCameraArguments - 1 + kOrthographicValues];
  for (int i = 1; i < needed; ++i) {
    if (!arguments::toFloat(info, i, numbers[i - 1])) return Reading::kThrew;
  }
  for (int axis = 0; axis < 3; ++axis) {
    request.eye[axis] = numbers[axis];
    request.target[axis] = numbers[3 + axis];
    request.up[axis] = numbers[6 + axis];
  }
  for (int i = 0; i < cameraValues; ++i) request.values[i] = numbers[9 + i];
  // Read last: a conversion above may have run JavaScript that detached or
  // refilled the list.
  if (info.Length() == needed + 1 && info[needed]->IsArrayBuffer()) {
    // Reached only with exactly one extra argument, the 15th or the 17th. With more arguments, or
    // an extra one that is no ArrayBuffer, candidates keeps its default and the cull still runs.
    const v8::Local<v8::ArrayBuffer> list = info[needed].As<v8::ArrayBuffer>();
    const size_t length = list->ByteLength();
    const auto* bytes = static_cast<const uint8_t*>(list->Data());
    if (bytes == nullptr || length < 5) return Reading::kRefused;
    uint32_t count;
    std::memcpy(&count, bytes, sizeof count);
    // The first 4 bytes hold the count and the ids follow. The length is at least 5 here, so
    // length / 4 - 1 cannot wrap below zero; 16 bytes allow at most 3 ids, and 5 to 7 bytes allow
    // none.
    if (count < 1 || count > length / 4 - 1) return Reading::kRefused;
    // Points into the JavaScript buffer without a copy, so no argument conversion may run between
    // here and the cull.
    request.candidates = {bytes + 4, count};
  }
  return Reading::kCull;
}

// Reads the call and culls into the Engine's scratch result; null (and no
// culling) when the arguments refuse, nothing when a conversion threw.
CullingResult* cull(BindingEngine& engine, const v8::FunctionCallbackInfo<v8::Value>& info, bool perspective) {
  CullingRequest request;
  switch (readCullingRequest(info, perspective ? kPerspectiveValues : kOrthographicValues, request)) {
    case Reading::kCull: break;
    case Reading::kRefused: info.GetReturnValue().SetNull(); return nullptr;
    case Reading::kThrew: return nullptr;
  }
  CullingResult& result = engine.cullingScratch();
  const float* v = request.values;
  if (perspective) {
    return &engine.context().frustumCulling(result, request.mask, request.eye, request.target, request.up, v[0], v[1],
                                            v[2], v[3], request.candidates);
  }
  return &engine.context().orthoCulling(result, request.mask, request.eye, request.target, request.up, v[0], v[1], v[2],
                                        v[3], v[4], v[5], request.candidates);
}

// An ArrayBuffer over a copy of `size` bytes, freed when V8 drops it.
v8::Local<v8::ArrayBuffer> copiedBuffer(v8::Isolate* isolate, const void* data, size_t size) {
  // Copied because the next cull reuses the scratch record, while JavaScript may keep this buffer.
  void* copy = std::malloc(size);
  if (copy == nullptr) {
    std::fprintf(stderr, "scene engine: no memory for a culling result of %zu bytes\n", size);
    std::abort();
  }
  std::memcpy(copy, data, size);
  return ky::externalArrayBuffer(isolate, copy, size, std::shared_ptr<void>(copy, std::free));
}

void answerObject(const v8::FunctionCallbackInfo<v8::Value>& info, const CullingResult& result) {
  // An empty set is answered with null, just as refused arguments are, so the copies below never
  // have size 0.
  if (result.objects.empty()) return info.GetReturnValue().SetNull();
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  const size_t bytes = 4 * result.objects.size();
  v8::Local<v8::Object> answer = v8::Object::New(isolate);
  const auto put = [&](const char* key, v8::Local<v8::Value> value) {
    answer->CreateDataProperty(context, v8::String::NewFromUtf8(isolate, key).ToLocalChecked(), value).Check();
  };
  put("objects", copiedBuffer(isolate, result.objects.data(), bytes));
  put("distances", copiedBuffer(isolate, result.distances.data(), bytes));
  put("hash", v8::Integer::NewFromUnsigned(isolate, result.hash));
  info.GetReturnValue().Set(answer);
}

void answerStored(BindingEngine& engine, const v8::FunctionCallbackInfo<v8::Value>& info, const CullingResult& result) {
  // True tells JavaScript that cullingResult is now a new buffer. An empty set gives false, not
  // null; when setting the property threw, no value is set and the exception propagates.
  if (const std::optional<bool> replaced = engine.storeCullingResult(result)) info.GetReturnValue().Set(*replaced);
}

}  // namespace

void frustumCulling(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (engine == nullptr) return info.GetReturnValue().SetNull();
  if (const CullingResult* result = cull(*engine, info, true)) answerObject(info, *result);
}

void orthoCulling(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (engine == nullptr) return info.GetReturnValue().SetNull();
  if (const CullingResult* result = cull(*engine, info, false)) answerObject(info, *result);
}

void frustumCullingV2(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (engine == nullptr) return info.GetReturnValue().SetNull();
  if (const CullingResult* result = cull(*engine, info, true)) answerStored(*engine, info, *result);
}

void orthoCullingV2(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (engine == nullptr) return info.GetReturnValue().SetNull();
  if (const CullingResult* result = cull(*engine, info, false)) answerStored(*engine, info, *result);
}

}  // namespace tarvo::engine
