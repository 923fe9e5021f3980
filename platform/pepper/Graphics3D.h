// A 3D context of the runtime, held by reference like any resource.
#pragma once

#include <cstdint>

#include "platform/pepper/CompletionCallback.h"
#include "platform/pepper/c/PepperTypes.h"

namespace pp {

class Instance;

class Graphics3D {
 public:
  Graphics3D() = default;
  // A new context with the attribute list (ended by
  // PP_GRAPHICS3DATTRIB_NONE); null when the runtime cannot make one.
  Graphics3D(const Instance& instance, const int32_t attribList[]);
  Graphics3D(const Graphics3D& other);
  Graphics3D& operator=(const Graphics3D& other);
  ~Graphics3D();

  bool is_null() const { return context_ == 0; }
  PP_Resource pp_resource() const { return context_; }

  int32_t ResizeBuffers(int32_t width, int32_t height);
  // PP_OK_COMPLETIONPENDING, then the callback on the main thread. Any other
  // result is a failure, which the callback also receives, queued for the
  // main thread (PP_ERROR_CONTEXT_LOST for a lost context).
  int32_t SwapBuffers(const CompletionCallback& callback);

 private:
  PP_Resource context_ = 0;
};

}  // namespace pp
