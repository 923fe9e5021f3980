// Video renderers by type id.
#pragma once

#include <cstdint>

class IRkVideoRenderer;

class RkVideoRenderFactory {
 public:
  // A new idle renderer for 105, 106 or 107 (owned by the caller), null for
  // any other id. Nothing is loaded or created before its init.
  static IRkVideoRenderer* createVideoRenderer(int32_t type);
};
