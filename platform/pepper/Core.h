// The runtime's core services as the module holds them.
#pragma once

#include <cstdint>

#include "platform/pepper/CompletionCallback.h"
#include "platform/pepper/c/PepperBrowser.h"

namespace pp {

class Core {
 public:
  explicit Core(const PPB_Core_1_0* table) : table_(table) {}

  // Any thread: runs `callback` with `result` on the main thread.
  void CallOnMainThread(int32_t delayInMilliseconds, const CompletionCallback& callback, int32_t result = PP_OK) const {
    table_->CallOnMainThread(delayInMilliseconds, callback.pp_completion_callback(), result);
  }
  bool IsMainThread() const { return table_->IsMainThread() != PP_FALSE; }
  double GetTimeTicks() const { return table_->GetTimeTicks(); }
  void AddRefResource(PP_Resource resource) const { table_->AddRefResource(resource); }
  void ReleaseResource(PP_Resource resource) const { table_->ReleaseResource(resource); }

 private:
  const PPB_Core_1_0* table_;
};

}  // namespace pp
