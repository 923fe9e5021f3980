// An engine for native tests, dropped as the bindings drop one: every batch
// it made (entities, bounds components) is destroyed first (each batch's
// record holds a reference on the engine context, as the JavaScript object
// that owns the batch would), then the test's own reference on the context
// goes, and with it the engine.
#pragma once

#include <cstdint>
#include <vector>

#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/entity/EntitySystem.h"

namespace tarvo::engine::testing {

class TestEngine {
 public:
  TestEngine() : context_(startEngine()) {}
  ~TestEngine() {
    for (Handler handler : batches_) context_->destroyEntityBatch(handler);
    for (Handler handler : boundsBatches_) context_->destroyBoundsComponents(handler);
    context_->releaseReference();
  }
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  EngineContext& context() { return *context_; }
  EngineContext* operator->() { return context_; }
  EntitySystem& entities() { return context_->entitySystem(); }

  // createEntityBatch, remembered for the end.
  CreationResult batch(uint32_t count, bool is3D) {
    const CreationResult result = context_->createEntityBatch(count, is3D);
    if (result.handler != kNoHandler) batches_.push_back(result.handler);
    return result;
  }
  // createBoundsComponents, remembered for the end.
  CreationResult bounds(uint32_t count) {
    const CreationResult result = context_->createBoundsComponents(count);
    if (result.handler != kNoHandler) boundsBatches_.push_back(result.handler);
    return result;
  }

 private:
  EngineContext* context_;
  std::vector<Handler> batches_;
  std::vector<Handler> boundsBatches_;
};

}  // namespace tarvo::engine::testing
