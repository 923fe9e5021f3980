// The player manager behind RkGetRkPlayerManager; its settings land in
// RkSdkGlobalSettings. Hosts call it from their start-up thread.
#pragma once

#include <string>

#include "media/api/IRkPlayerManager.h"

class RkPlayerManager final : public IRkPlayerManager {
 public:
  // The one manager of the process, made on first use.
  static RkPlayerManager& GetInstance();

  void InitLorviPlayer(const char16_t* text, int32_t platform) override;
  int32_t SetPlayerRunModeParams(const RkPlayerRunModeParams* params) override;
  const char16_t* GetSDKVersion() override;
  const char16_t* GetDownloadProxyVersion() override;
  const char16_t* GetBuildVersion() override;
  void SetLogCallback(IRkLogCallback* callback) override;
  void SetLogLevel(RkPlayerLogLevel level) override;
  void SetDownloadProxyServiceType(uint32_t serviceType) override;
  void SetUseP2pProxy(bool use) override;
  void SetDownloadProxyConfig(int32_t platform, const char16_t* text1, const char16_t* text2,
                              const char16_t* text3) override;
  void SetUserInfo(const char16_t* uin, bool isVip) override;
  void SetAppInfo(const char16_t* appName, const char16_t* version, const char16_t* buildVersion) override;
  void SetExternalNetworkIp(const char16_t* ip) override;

  // The user id as log lines show it: its first two and last two characters,
  // the rest as '*'; ids of four characters or fewer all '*'.
  static std::u16string MaskedUserId(const char16_t* uin);

 private:
  bool m_initialized = false;
  std::u16string m_buildVersion;
};
