// The live level of the download parameters, over any interface that extends
// IRkLiveDownloadParamData: it adds no field of its own.
#pragma once

#include "media/api/RkDownloadParamDataImpl.h"

template <class Interface>
class RkLiveDownloadParamDataImpl : public RkDownloadParamDataImpl<Interface> {
 protected:
  RkLiveDownloadParamDataImpl() = default;
};
