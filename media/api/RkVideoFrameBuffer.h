// The SDK's view of a core video frame (IRkVideoFrameBuffer). It holds one
// reference on the frame and reads its fields; it never writes to it.
#pragma once

#include "media/api/IRkVideoFrameBuffer.h"
#include "media/api/RkRoot.h"
#include "media/core/utils/RkMediaRecords.h"

class RkVideoFrameBuffer : public RkRoot<IRkVideoFrameBuffer> {
 public:
  // Adds a reference to a non-null frame; the caller keeps its own.
  RkVideoFrameBuffer(RkFrame* frame, int32_t callbackArg1, int32_t callbackArg2);
  ~RkVideoFrameBuffer() override;

  uint8_t* const* GetData() override;
  const int32_t* GetLineSize() override;
  int32_t GetFormat() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  int32_t GetRotation() override;
  int64_t GetPtsMs() override;
  int32_t GetDisplayWidth() override;
  int32_t GetDisplayHeight() override;
  int32_t GetFrameCallbackArg1() override;
  int32_t GetFrameCallbackArg2() override;

 protected:
  struct AdoptFrame {};
  // Takes over the caller's reference on `frame` (null allowed).
  RkVideoFrameBuffer(AdoptFrame, RkFrame* frame, int32_t callbackArg1, int32_t callbackArg2);

 private:
  RkFrame* m_frame;
  const int32_t m_callbackArg1;
  const int32_t m_callbackArg2;
};
