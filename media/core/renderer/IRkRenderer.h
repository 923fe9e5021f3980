// The contract between the render managers and every low-level renderer.
// Results are core result codes (RkErrorCode.h) unless said otherwise.
#pragma once

#include <cstdint>

#include "media/core/renderer/RkRendererParams.h"
#include "media/core/utils/RkMediaRecords.h"

class IRkRendererInterruptCallback;
class IRkRenderEventCallback;

// The value of a renderer option: four 32-bit words and one 64-bit word.
struct RkRendererOptionValue {
  int32_t words[4] = {0, 0, 0, 0};
  int64_t wideWord = 0;
  bool operator==(const RkRendererOptionValue& o) const {
    return words[0] == o.words[0] && words[1] == o.words[1] && words[2] == o.words[2] && words[3] == o.words[3] &&
           wideWord == o.wideWord;
  }
};

class IRkRenderer {
 public:
  virtual ~IRkRenderer() = default;
  virtual int32_t getRendererType() = 0;
  // Renderers that do not use it answer 0.
  virtual int32_t setInterruptCallback(IRkRendererInterruptCallback* callback) = 0;
  // Renderers that report no events answer RK_ERROR_GENERAL_NOT_SUPPORTED.
  virtual int32_t setRenderEventCallback(IRkRenderEventCallback* callback) = 0;
  // Renderers without options answer 0.
  virtual int32_t setRendererOption(int32_t key, RkRendererOptionValue value) = 0;
  virtual int32_t getRendererOption(int32_t key, int32_t argument) = 0;
  virtual int32_t configure(RkRendererParams params) = 0;
  virtual int32_t init() = 0;
  virtual int32_t unInit() = 0;
  virtual bool isInited() = 0;
  virtual int32_t flush() = 0;
  // Queues or draws one frame. RK_ERROR_GENERAL_SKIP_FRAME counts as success;
  // RK_ERROR_GENERAL_USER_INTERRUPT makes the owner ask its writer to retry.
  virtual int32_t writeOneFrame(RkFrame* frame) = 0;
};
