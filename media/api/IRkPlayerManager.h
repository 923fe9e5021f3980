// The SDK's process-wide set-up (RkGetRkPlayerManager): logging, application
// and user information, the download proxy, the run mode, and the one-time
// initialisation of the core library. Slot order is fixed; the destructor is
// the last slot. A null text leaves the setting it would change as it was.
#pragma once

#include <cstdint>

#include "media/common/RkLogLevels.h"

class IRkLogCallback;

// Where players run: 0 in this process, 1 in a player host program, 2 in the
// multi-process library's service thread inside this process.
struct RkPlayerRunModeParams {
  int32_t runMode = 0;
  const char16_t* hostPath1 = nullptr;  // host program path tried second
  const char16_t* hostPath2 = nullptr;  // host program path tried first
  const char16_t* hostLogDir = nullptr;
  const char16_t* hostLogZip = nullptr;
};

class IRkPlayerManager {
 public:
  // Once per process; later calls only log a warning.
  virtual void InitLorviPlayer(const char16_t* text, int32_t platform) = 0;
  // 0, or 2 for a null record, an unknown run mode or run mode 1 without a
  // host program path (nothing stored then). Applies to players made later.
  virtual int32_t SetPlayerRunModeParams(const RkPlayerRunModeParams* params) = 0;
  virtual const char16_t* GetSDKVersion() = 0;
  virtual const char16_t* GetDownloadProxyVersion() = 0;
  // Empty before InitLorviPlayer.
  virtual const char16_t* GetBuildVersion() = 0;
  virtual void SetLogCallback(IRkLogCallback* callback) = 0;
  virtual void SetLogLevel(RkPlayerLogLevel level) = 0;
  virtual void SetDownloadProxyServiceType(uint32_t serviceType) = 0;
  virtual void SetUseP2pProxy(bool use) = 0;
  virtual void SetDownloadProxyConfig(int32_t platform, const char16_t* text1, const char16_t* text2,
                                      const char16_t* text3) = 0;
  virtual void SetUserInfo(const char16_t* uin, bool isVip) = 0;
  virtual void SetAppInfo(const char16_t* appName, const char16_t* version, const char16_t* buildVersion) = 0;
  virtual void SetExternalNetworkIp(const char16_t* ip) = 0;
  virtual ~IRkPlayerManager() = default;
};
