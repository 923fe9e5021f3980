// Makes download parameter objects (and the preload proxy) for the host
// (RkGetDownloadProxyFactory). Its instance lives as long as the process, so
// the interface has no destructor. Each new object carries one reference for
// the caller; null when memory runs out.
#pragma once

#include <cstdint>

class IRkDownloadParamData;
class IRkHollundVideoLiveDownloadParamData;
class IRkHollundVideoVODDownloadParamData;
class IRkLiveDownloadParamData;
class IRkPlayerPreloadProxy;
class IRkVODDownloadParamData;

class IRkPlayerDownloadProxyFactory {
 public:
  // Bound to the download-proxy library's proxy of that service type (-1: the
  // SDK setting's), or unbound when there is none.
  virtual IRkPlayerPreloadProxy* CreatePlayerPreloadProxy(int32_t serviceType) = 0;
  virtual IRkDownloadParamData* CreateDownloadParamData() = 0;
  virtual IRkVODDownloadParamData* CreateVODDownloadParamData() = 0;
  virtual IRkLiveDownloadParamData* CreateLiveDownloadParamData() = 0;
  virtual IRkHollundVideoVODDownloadParamData* CreateHollundVideoVODDownloadParamData() = 0;
  virtual IRkHollundVideoLiveDownloadParamData* CreateHollundVideoLiveDownloadParamData() = 0;
};
