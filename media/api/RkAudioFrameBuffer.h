// The SDK's view of a core audio frame (IRkAudioFrameBuffer). It holds one
// reference on the frame and reads its fields; it never writes to it.
#pragma once

#include "media/api/IRkAudioFrameBuffer.h"
#include "media/api/RkRoot.h"
#include "media/core/utils/RkMediaRecords.h"

class RkAudioFrameBuffer final : public RkRoot<IRkAudioFrameBuffer> {
 public:
  // Adds a reference to a non-null frame; the caller keeps its own.
  RkAudioFrameBuffer(RkFrame* frame, int32_t callbackArg1);
  ~RkAudioFrameBuffer() override;

  uint8_t* const* GetData() override;
  const int32_t* GetLineSize() override;
  int32_t GetSampleFormat() override;
  int32_t GetSampleRate() override;
  uint64_t GetChannelLayout() override;
  int64_t GetPtsMs() override;
  int32_t GetSampleCount() override;
  int32_t GetChannels() override;
  int32_t GetFrameCallbackArg1() override;

 private:
  RkFrame* m_frame;
  const int32_t m_callbackArg1;
};
