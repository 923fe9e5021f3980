// A captured picture (IRkImage) over a core frame on which it holds one
// reference; a frame whose rows carry padding is held as a tight copy, since
// the interface has no line size.
#pragma once

#include "media/api/IRkImage.h"
#include "media/api/RkRoot.h"
#include "media/core/utils/RkMediaRecords.h"

class RkImage final : public RkRoot<IRkImage> {
 public:
  // Adds a reference to a non-null frame (or makes its tight copy); the
  // caller keeps its own.
  explicit RkImage(RkFrame* frame);
  ~RkImage() override;

  const uint8_t* GetData() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  int32_t GetFormat() override;

 private:
  RkFrame* m_frame;
};
