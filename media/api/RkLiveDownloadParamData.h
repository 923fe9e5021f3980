// Download parameters of a live stream (type 2).
#pragma once

#include "media/api/IRkLiveDownloadParamData.h"
#include "media/api/RkLiveDownloadParamDataImpl.h"

class RkLiveDownloadParamData final : public RkLiveDownloadParamDataImpl<IRkLiveDownloadParamData> {
 public:
  int32_t GetParamType() override { return 2; }
};
