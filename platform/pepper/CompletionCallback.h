// A callback the runtime runs once with a result code (see PepperTypes.h).
#pragma once

#include <cstdint>

#include "platform/pepper/c/PepperTypes.h"

namespace pp {

class CompletionCallback {
 public:
  CompletionCallback() : callback_{nullptr, nullptr} {}
  CompletionCallback(PP_CompletionCallback_Func func, void* user_data) : callback_{func, user_data} {}

  bool is_null() const { return callback_.func == nullptr; }
  const PP_CompletionCallback& pp_completion_callback() const { return callback_; }
  // Runs it here and now, as the runtime would.
  void Run(int32_t result) const {
    if (callback_.func) callback_.func(callback_.user_data, result);
  }

 private:
  PP_CompletionCallback callback_;
};

}  // namespace pp
