/*
 * Makes download parameter objects on the heap and hands each out as a bare interface pointer that
 * the factory does not keep, so its lifetime is the caller's concern.
 */
#include "media/api/RkPlayerDownloadProxyFactory.h"

#include <new>

#include "media/api/RkDownloadParamData.h"
#include "media/api/RkHollundVideoLiveDownloadParamData.h"
#include "media/api/RkHollundVideoVODDownloadParamData.h"
#include "media/api/RkLiveDownloadParamData.h"
#include "media/api/RkPlayerPreloadProxy.h"
#include "media/api/RkVODDownloadParamData.h"

IRkPlayerPreloadProxy* RkPlayerDownloadProxyFactory::CreatePlayerPreloadProxy(int32_t serviceType) {
  // The service type is passed on as given, and whatever Create returns goes straight to the
  // caller.
  return RkPlayerPreloadProxy::Create(serviceType);
}

IRkDownloadParamData* RkPlayerDownloadProxyFactory::CreateDownloadParamData() {
  // If the object's memory cannot be had, this yields null instead of throwing std::bad_alloc, so
  // callers must test the result.
  return new (std::nothrow) RkDownloadParamData();
}

IRkVODDownloadParamData* RkPlayerDownloadProxyFactory::CreateVODDownloadParamData() {
  return new (std::nothrow) RkVODDownloadParamData();
}

IRkLiveDownloadParamData* RkPlayerDownloadProxyFactory::CreateLiveDownloadParamData() {
  return new (std::nothrow) RkLiveDownloadParamData();
}

IRkHollundVideoVODDownloadParamData* RkPlayerDownloadProxyFactory::CreateHollundVideoVODDownloadParamData() {
  return new (std::nothrow) RkHollundVideoVODDownloadParamData();
}

IRkHollundVideoLiveDownloadParamData* RkPlayerDownloadProxyFactory::CreateHollundVideoLiveDownloadParamData() {
  // Two calls give two separate objects, or null as above.
  return new (std::nothrow) RkHollundVideoLiveDownloadParamData();
}
