// The native side of a JavaScript `Engine`: one counted reference on its
// engine context, and the storage behind its `cullingResult` buffer, which
// the V2 culling calls write and grow.
#pragma once

#include <v8.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "addons/scene/binding/BindingBase.h"
#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/EngineCore.h"
#include "addons/scene/engine/bounds/CullingResult.h"

namespace tarvo::engine {

class BindingEngine : public ky::BindingBase {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngine";
  // The byte size reported to V8 for each Engine.
  static constexpr int64_t kWrapSize = 64;
  // Entries the culling result holds at start: 8 bytes of hash and count,
  // then 8 bytes per entry.
  static constexpr uint32_t kInitialCullingCapacity = 1000;
  // Spare entries a grown culling result gets beyond the set that outgrew it.
  static constexpr uint32_t kCullingHeadroom = 480;

  // Takes over `context`'s reference (the one its creator held).
  explicit BindingEngine(EngineContext* context);
  // Releases the engine context; the culling storage goes when the last
  // buffer over it does.
  ~BindingEngine() override;

  EngineContext& context() const { return *context_; }
  EngineCore& core() const { return context_->core(); }
  // The result record the culling calls fill, reused from call to call.
  CullingResult& cullingScratch() { return cullingScratch_; }

  // Installs the Engine class on this thread (once; later calls change
  // nothing).
  static void installClass();
  // Puts `dirtyEntities`, `entityCommands` and a zero-filled
  // `cullingResult` on `object`. A shared block without storage, or no
  // memory for the culling result, ends the process.
  void attachSharedBuffers(v8::Isolate* isolate, v8::Local<v8::Object> object);

  // Writes `result` into the culling result storage: hash, N, the N ids and
  // right after them the N distances; with N = 0 nothing is written. A set
  // that outgrows the storage first moves it to a larger one (capacity N +
  // 480, the earlier bytes kept) and sets a new `cullingResult` buffer over
  // it on the Engine; a buffer JavaScript still holds keeps the old storage
  // readable until it is dropped. True when the buffer was replaced; none
  // when setting the property threw. No memory ends the process.
  std::optional<bool> storeCullingResult(const CullingResult& result);
  size_t cullingCapacity() const { return cullingCapacity_; }

 private:
  EngineContext* context_;
  std::shared_ptr<void> cullingStorage_;
  size_t cullingCapacity_ = 0;
  CullingResult cullingScratch_;
};

}  // namespace tarvo::engine
