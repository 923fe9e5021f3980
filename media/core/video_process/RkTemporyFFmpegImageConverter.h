// The image converter over libswscale: hardware frames are first read back
// into memory, then scaled and converted with a cached scaling context.
#pragma once

#include "media/core/device/RkHardwareFrameDownload.h"
#include "media/core/video_process/IRkTemporyImageConverter.h"

struct SwsContext;

class RkTemporyFFmpegImageConverter : public IRkTemporyImageConverter {
 public:
  RkTemporyFFmpegImageConverter();
  ~RkTemporyFFmpegImageConverter() override;
  RkTemporyFFmpegImageConverter(const RkTemporyFFmpegImageConverter&) = delete;
  RkTemporyFFmpegImageConverter& operator=(const RkTemporyFFmpegImageConverter&) = delete;

  int convert(const RkFrame* source, RkFrame** out, const RkImageConvertTarget& target) override;

  // The scaling context in use (tests check that it is reused).
  const SwsContext* scalingContext() const { return sws_; }

 private:
  int ffConvert(RkFrame* source, RkFrame** out, const RkImageConvertTarget& target);

  SwsContext* sws_ = nullptr;
  RkGpuToCpuConverterHolder gpuConverter_;
};
