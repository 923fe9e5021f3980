// Plain download parameters (type 0): the key id, data type and proxy URL form.
#pragma once

#include "media/api/IRkDownloadParamData.h"
#include "media/api/RkDownloadParamDataImpl.h"

class RkDownloadParamData final : public RkDownloadParamDataImpl<IRkDownloadParamData> {
 public:
  int32_t GetParamType() override { return 0; }
};
