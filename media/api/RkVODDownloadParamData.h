// Download parameters of a video-on-demand medium (type 1).
#pragma once

#include "media/api/IRkVODDownloadParamData.h"
#include "media/api/RkVODDownloadParamDataImpl.h"

class RkVODDownloadParamData final : public RkVODDownloadParamDataImpl<IRkVODDownloadParamData> {
 public:
  int32_t GetParamType() override { return 1; }
};
