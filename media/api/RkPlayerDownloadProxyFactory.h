// The process-wide maker of download parameter objects (RkGetDownloadProxyFactory).
// It holds nothing and has nothing to destroy.
#pragma once

#include "media/api/IRkPlayerDownloadProxyFactory.h"

class RkPlayerDownloadProxyFactory final : public IRkPlayerDownloadProxyFactory {
 public:
  IRkPlayerPreloadProxy* CreatePlayerPreloadProxy(int32_t serviceType) override;
  IRkDownloadParamData* CreateDownloadParamData() override;
  IRkVODDownloadParamData* CreateVODDownloadParamData() override;
  IRkLiveDownloadParamData* CreateLiveDownloadParamData() override;
  IRkHollundVideoVODDownloadParamData* CreateHollundVideoVODDownloadParamData() override;
  IRkHollundVideoLiveDownloadParamData* CreateHollundVideoLiveDownloadParamData() override;
};
