/*
 * Takes the host's process-wide SDK setup. Most setters write into the shared RkSdkGlobalSettings;
 * the log callback and level go to RkLog and then to the process manager if the player host is
 * connected. InitLorviPlayer does its work once and fills the text GetBuildVersion returns, which
 * is empty until then; the setters do not check whether it has run.
 */
#include "media/api/RkPlayerManager.h"

#include "media/api/IRkCoreLibrary.h"
#include "media/api/RkDownloadProxyManager.h"
#include "media/api/RkProcessManagerAccess.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/RkSdkLog.h"
#include "media/multiprocess/IRkProcessManager.h"

namespace {

constexpr const char16_t* kManagerTag = u"RkPlayer-SDK";
constexpr const char16_t* kSdkVersion = u"2.29.0";
constexpr const char16_t* kSdkBuildNumber = u"1202";
constexpr const char16_t* kBuildVersion = u"2.29.0.PLAYER_CORE_BUILD_NUMBER.unknown";

// Null leaves the stored text as it is, while an empty text clears it.
void assignText(std::u16string& field, const char16_t* text) {
  if (text) field = text;
}

const char16_t* textOrEmpty(const char16_t* text) { return text ? text : u""; }

// The process manager when it reports the player host as connected.
IRkProcessManager* launchedProcessManager() {
  IRkProcessManager* manager = rkProcessManager();
  return manager && manager->IsProcessLaunched() ? manager : nullptr;
}

}  // namespace

RkPlayerManager& RkPlayerManager::GetInstance() {
  static RkPlayerManager manager;
  return manager;
}

void RkPlayerManager::InitLorviPlayer(const char16_t* text, int32_t platform) {
  // A repeated call changes nothing, so its text and platform are dropped as well.
  if (m_initialized) {
    RK_SDK_LOG(WARNING, kManagerTag, u"RkPlayerManager::InitLorviPlayer", u"InitLorviPlayer, already initialized!");
    return;
  }
  RK_SDK_LOG(INFO, kManagerTag, u"RkPlayerManager::InitLorviPlayer",
             u"InitLorviPlayer, SDK version:%ls, build version:%ls", kSdkVersion, kSdkBuildNumber);
  RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  assignText(settings.initText, text);
  settings.platform = platform;
  m_buildVersion = kBuildVersion;
  // The settings are written first so that they are in place when the core starts. The flag
  // follows the call, so an exception from InitSDK leaves a later call free to try again.
  rkCoreLibrary().InitSDK();
  m_initialized = true;
}

int32_t RkPlayerManager::SetPlayerRunModeParams(const RkPlayerRunModeParams* params) {
  // A refused call returns 2. All checks come before the first write, so it leaves the earlier
  // settings whole.
  if (!params || params->runMode < 0 || params->runMode > 2) return 2;
  const std::u16string hostPath1 = textOrEmpty(params->hostPath1);
  const std::u16string hostPath2 = textOrEmpty(params->hostPath2);
  // Run mode 1 needs at least one of the two host paths; modes 0 and 2 are accepted without any.
  if (params->runMode == 1 && hostPath1.empty() && hostPath2.empty()) return 2;
  RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  settings.runMode = params->runMode;
  settings.hostPath1 = hostPath1;
  settings.hostPath2 = hostPath2;
  // Unlike assignText, a null here overwrites the stored text with an empty one.
  settings.hostLogDir = textOrEmpty(params->hostLogDir);
  settings.hostLogZip = textOrEmpty(params->hostLogZip);
  return 0;
}

const char16_t* RkPlayerManager::GetSDKVersion() { return kSdkVersion; }

// An empty text is asked for again at the next call; a found one is kept.
const char16_t* RkPlayerManager::GetDownloadProxyVersion() {
  RkDownloadProxyManager& manager = RkDownloadProxyManager::GetInstance();
  // The returned pointer belongs to the manager's string and holds only while that string is
  // unchanged.
  if (!manager.proxyVersionText.empty()) return manager.proxyVersionText.c_str();
  if (!manager.downloadProxyFactory) return u"";
  rkdlproxy::IRkDLVersionInfo* info = manager.downloadProxyFactory->CreateVersionInfo();
  if (!info) return u"";
  const char16_t* text = info->GetText();
  // The text is copied before Destroy, since it may belong to the info object.
  manager.proxyVersionText = text ? text : u"";
  info->Destroy();
  return manager.proxyVersionText.c_str();
}

const char16_t* RkPlayerManager::GetBuildVersion() { return m_buildVersion.c_str(); }

void RkPlayerManager::SetLogCallback(IRkLogCallback* callback) {
  RkLog::GetInstance().SetLogCallback(callback);
  // SendLogCallbackState is given no callback, so the new one is stored in RkLog before the host
  // is told. SetLogLevel keeps the same order.
  if (IRkProcessManager* manager = launchedProcessManager()) manager->SendLogCallbackState();
}

void RkPlayerManager::SetLogLevel(RkPlayerLogLevel level) {
  RkLog::GetInstance().SetLogOutputLevel(level);
  if (IRkProcessManager* manager = launchedProcessManager()) manager->SetLogLevel();
}

void RkPlayerManager::SetDownloadProxyServiceType(uint32_t serviceType) {
  RK_SDK_LOG(INFO, kManagerTag, u"RkPlayerManager::SetDownloadProxyServiceType",
             u"SetDownloadProxyServiceType, service_type:%u", serviceType);
  RkSdkGlobalSettings::Get().downloadProxyServiceType = static_cast<int32_t>(serviceType);
}

void RkPlayerManager::SetUseP2pProxy(bool use) { RkSdkGlobalSettings::Get().useP2pProxy = use; }

void RkPlayerManager::SetDownloadProxyConfig(int32_t platform, const char16_t* text1, const char16_t* text2,
                                             const char16_t* text3) {
  RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  // This is the field InitLorviPlayer sets too; the later call wins.
  settings.platform = platform;
  assignText(settings.proxyConfigText1, text1);
  assignText(settings.proxyConfigText2, text2);
  assignText(settings.proxyConfigText3, text3);
}

std::u16string RkPlayerManager::MaskedUserId(const char16_t* uin) {
  std::u16string masked = textOrEmpty(uin);
  const size_t length = masked.size();
  for (size_t index = 0; index < length; ++index) {
    // Keeps the first and last two characters, and none of an id of four or fewer: "12345678"
    // becomes "12****78", "12345" becomes "12*45" and "1234" becomes "****". The length stays
    // visible.
    if (length <= 4 || (index >= 2 && index + 2 < length)) masked[index] = u'*';
  }
  return masked;
}

void RkPlayerManager::SetUserInfo(const char16_t* uin, bool isVip) {
  // A user id is personal data, and logs leave the machine with reports.
  RK_SDK_LOG(INFO, kManagerTag, u"RkPlayerManager::SetUserInfo", u"SetUserInfo, uin:%ls, is_vip:%ls",
             MaskedUserId(uin).c_str(), isVip ? u"true" : u"false");
  RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  // The full id is stored; only the log line is masked. A null id keeps the previous one, yet the
  // VIP flag is still replaced.
  assignText(settings.userUin, uin);
  settings.isVip = isVip;
}

void RkPlayerManager::SetAppInfo(const char16_t* appName, const char16_t* version, const char16_t* buildVersion) {
  // A null argument is logged as empty although the stored value stays, so this line shows what
  // was passed, not what is in force.
  RK_SDK_LOG(INFO, kManagerTag, u"RkPlayerManager::SetAppInfo",
             u"SetAppInfo, app_name:%ls, version:%ls, build_version:%ls", textOrEmpty(appName), textOrEmpty(version),
             textOrEmpty(buildVersion));
  RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  assignText(settings.appName, appName);
  assignText(settings.appVersion, version);
  assignText(settings.appBuildVersion, buildVersion);
}

void RkPlayerManager::SetExternalNetworkIp(const char16_t* ip) {
  // Null keeps the last address; an empty text removes it.
  assignText(RkSdkGlobalSettings::Get().externalNetworkIp, ip);
}
