// The native side of a JavaScript `Engine`: one counted reference on its
// engine context, and the storage behind its `cullingResult` buffer.
#pragma once

#include <v8.h>

#include <cstdint>
#include <memory>

#include "addons/scene/binding/BindingBase.h"
#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/EngineCore.h"

namespace tarvo::engine {

class BindingEngine : public ky::BindingBase {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngine";
  // The byte size reported to V8 for each Engine.
  static constexpr int64_t kWrapSize = 64;
  // Entries the culling result holds at start: 8 bytes of count and hash,
  // then 8 bytes per entry.
  static constexpr uint32_t kInitialCullingCapacity = 1000;

  // Takes over `context`'s reference (the one its creator held).
  explicit BindingEngine(EngineContext* context);
  // Releases the engine context; the culling storage goes when the last
  // buffer over it does.
  ~BindingEngine() override;

  EngineContext& context() const { return *context_; }
  EngineCore& core() const { return context_->core(); }

  // Installs the Engine class on this thread (once; later calls change
  // nothing).
  static void installClass();
  // Puts `dirtyEntities`, `entityCommands` and a zero-filled
  // `cullingResult` on `object`. A shared block without storage, or no
  // memory for the culling result, ends the process.
  void attachSharedBuffers(v8::Isolate* isolate, v8::Local<v8::Object> object);

 private:
  EngineContext* context_;
  std::shared_ptr<void> cullingStorage_;
  uint32_t cullingCapacity_ = 0;
};

}  // namespace tarvo::engine
