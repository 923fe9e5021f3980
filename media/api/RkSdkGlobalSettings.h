// The SDK's process-wide settings: what the player manager is given, read by
// the adapters (run mode, host program) and the download-proxy binding. Hosts
// write it from their start-up thread before they create players.
#pragma once

#include <cstdint>
#include <string>

struct RkSdkGlobalSettings {
  bool useP2pProxy = true;
  std::u16string initText;
  int32_t platform = 0;
  std::u16string proxyConfigText1;
  std::u16string proxyConfigText2;
  std::u16string proxyConfigText3;
  std::u16string externalNetworkIp;
  int32_t downloadProxyServiceType = -1;
  std::u16string userUin;
  bool isVip = false;
  std::u16string appName;
  std::u16string appVersion;
  std::u16string appBuildVersion;
  int32_t runMode = 0;
  std::u16string hostPath1;  // host program path tried second
  std::u16string hostPath2;  // host program path tried first
  std::u16string hostLogDir;
  std::u16string hostLogZip;

  // The one record of the process, built on first use.
  static RkSdkGlobalSettings& Get();
};
