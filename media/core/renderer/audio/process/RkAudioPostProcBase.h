// A stage of the audio post-processing chain: transforms the audio frame held
// by a frame wrapper in place (it may replace the frame).
#pragma once

#include <cstdint>
#include <functional>

#include "media/core/utils/RkAudioPostProcessParams.h"

class RkFrameWrapper;

class RkAudioPostProcBase {
 public:
  using ProcessFunction = std::function<int32_t(RkFrameWrapper*)>;

  virtual ~RkAudioPostProcBase() = default;
  void setProcessFunction(ProcessFunction function) { m_process = std::move(function); }
  // 0 with the output in the wrapper; RK_ERROR_AUDIO_EFFECT_MORE_OUTPUT (more
  // output buffered: call again); RK_ERROR_AUDIO_EFFECT_NO_OUTPUT (nothing for
  // this input); or a failure code.
  virtual int32_t process(RkFrameWrapper* wrapper) { return m_process ? m_process(wrapper) : 0; }
  virtual void setParams(RkAudioPostProcessParams params) { (void)params; }
  virtual void flush() {}

 private:
  ProcessFunction m_process;
};
