/*
 * Loads the download library, takes its factory through the exported entry function, and builds
 * proxies from it on demand. The factory is fetched while the manager is constructed, so later
 * requests either work from it or stop at a null check. A new proxy gets its log listener,
 * initialisation and user data before it enters the map, where later requests for its type find
 * it. The log callbacks run apart from that path and do not take the proxy lock.
 * ConvertProxyParamMap copies the library's maps into SDK maps and uses the same factory to hand
 * back the key arrays.
 */
#include "media/api/RkDownloadProxyManager.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "media/api/IRkMap.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/RkSdkLog.h"
#include "platform/module/Module.h"

namespace {

constexpr const char16_t* kManagerTag = u"proxy_manager";
constexpr const char* kLibraryName = "QrdDownloadProxy.dll";
constexpr const char* kEntryName = "GetRkDownloadProxyFactory";

// The running program's file, read without a length limit: the library is
// looked up beside the program, never beside the SDK library or on a search
// path, so nothing planted elsewhere is loaded.
std::string programFolder() {
  std::vector<char> buffer(512);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    // readlink cuts a long path without an error and adds no terminator, so a result that fills
    // the buffer may be incomplete. Only a shorter one is accepted: a path of 512 bytes or more
    // fails the first round and is read again with 1024.
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      const size_t slash = path.rfind('/');
      // Cuts the file name off: "/opt/app/player" becomes "/opt/app".
      if (slash != std::string::npos) path.resize(slash);
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Each failed step leaves its pointer null and falls through, so every failure ends in the one
// ERROR line and a null result. A failed load writes both INFO lines first; a missing export
// writes just the second.
rkdlproxy::IRkDLProxyFactory* loadProxyLibrary() {
  const char16_t* function = u"RkDownloadProxyManager::LoadProxyLibrary";
  // The library stays loaded for the life of the process: nothing frees it.
  platform::module::ModuleHandle module = platform::module::LoadLibraryFrom(kLibraryName, programFolder());
  void* entry = nullptr;
  rkdlproxy::IRkDLProxyFactory* factory = nullptr;
  if (!module) {
    RK_SDK_LOG(INFO, kManagerTag, function, u"load QrdDownloadProxy.dll check module:%p func:%p!!! error:%hs",
               static_cast<void*>(module), entry, platform::module::lastLoadError().c_str());
  } else {
    entry = platform::module::GetProcAddress(module, kEntryName);
  }
  if (entry) {
    // The cast is unchecked: the export must have exactly this function type.
    factory = reinterpret_cast<GetRkDownloadProxyFactoryFunction>(entry)();
  } else {
    RK_SDK_LOG(INFO, kManagerTag, function,
               u"get GetRkDownloadProxyFactory function check func:%p factory:%p!!! error:%hs", entry,
               static_cast<void*>(factory), module ? "no such export" : platform::module::lastLoadError().c_str());
  }
  if (!factory) {
    RK_SDK_LOG(ERROR, kManagerTag, u"RkDownloadProxyManager::RkDownloadProxyManager",
               u"load download proxy dll failed!!!");
  }
  return factory;
}

void logLibraryLine(RkPlayerLogLevel level, const char* file, int32_t line, const char* tag, const char* message) {
  RkLog& log = RkLog::GetInstance();
  // The message goes in as an argument to "%s", so percent signs in the library's text are not
  // read as format directives. Without a log callback the line is dropped.
  if (log.GetLogCallback()) log.DoLogA(level, tag, file, line, nullptr, "%s", message);
}

}  // namespace

RkDownloadProxyManager& RkDownloadProxyManager::GetInstance() {
  // Built once, also when threads race on the first call; destroyed at exit.
  static RkDownloadProxyManager manager;
  return manager;
}

// The factory is const, so the load has to happen in the initialiser.
RkDownloadProxyManager::RkDownloadProxyManager() : downloadProxyFactory(loadProxyLibrary()) {}

RkDownloadProxyManager::~RkDownloadProxyManager() {
  if (!downloadProxyFactory) return;
  // Proxies go back to the factory that created them. Without a factory none could have entered
  // the map, so the early return leaves nothing behind.
  for (auto& [serviceType, proxy] : m_proxyMap) downloadProxyFactory->DestroyDownloadProxy(proxy);
}

rkdlproxy::IRkDLProxy* RkDownloadProxyManager::GetDownloadProxy(int32_t serviceType) {
  const char16_t* function = u"RkDownloadProxyManager::GetDownloadProxy";
  if (serviceType < 0) {
    RK_SDK_LOG(ERROR, kManagerTag, function, u"invalid service_type");
    return nullptr;
  }
  // Held through creation and initialisation, so two threads asking for the same new type get one
  // proxy. It also means that a slow Init delays requests for other types.
  std::lock_guard lock(m_proxyMutex);
  if (auto found = m_proxyMap.find(serviceType); found != m_proxyMap.end()) return found->second;
  if (!downloadProxyFactory) {
    RK_SDK_LOG(ERROR, kManagerTag, function, u"download proxy factory not created!");
    return nullptr;
  }
  rkdlproxy::IRkDLProxy* proxy = downloadProxyFactory->CreateDownloadProxy(serviceType);
  if (!proxy) {
    RK_SDK_LOG(ERROR, kManagerTag, function, u"create download proxy failed!");
    return nullptr;
  }
  // Set before Init, so that messages the library writes during initialisation can already reach
  // the SDK log.
  proxy->SetLogListener(this);
  // The settings are read when a proxy is created; a later change does not reach a proxy that is
  // already in the map through this method.
  const RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  rkdlproxy::IRkDLInitParam* initParam = downloadProxyFactory->CreateInitParam(
      settings.platform, settings.appVersion.c_str(), settings.initText.c_str(), settings.proxyConfigText1.c_str(),
      settings.proxyConfigText2.c_str(), settings.proxyConfigText3.c_str());
  const int32_t result = proxy->Init(initParam);
  // The parameter object is needed for Init alone and goes back before the result is checked,
  // which covers both outcomes.
  downloadProxyFactory->DestroyInitParam(initParam);
  if (result != 0) {
    RK_SDK_LOG(ERROR, kManagerTag, function, u"init download proxy failed, service type:%d, result:%d", serviceType,
               result);
    // The failed proxy is destroyed and not remembered, so the next request for this type starts
    // again from creation.
    downloadProxyFactory->DestroyDownloadProxy(proxy);
    return nullptr;
  }
  // Empty texts are left out rather than sent as empty values; the VIP flag has no unset state and
  // is sent each time.
  if (!settings.userUin.empty()) proxy->SetUserData(u"user_uin", settings.userUin.c_str());
  proxy->SetUserData(u"yb_is_vip", settings.isVip ? u"1" : u"0");
  if (!settings.appVersion.empty()) proxy->SetUserData(u"app_version_name", settings.appVersion.c_str());
  if (!settings.appBuildVersion.empty()) proxy->SetUserData(u"app_version_code", settings.appBuildVersion.c_str());
  if (!settings.externalNetworkIp.empty()) {
    proxy->SetUserData(u"external_network_ip", settings.externalNetworkIp.c_str());
  }
  // Stored last, so the map holds only proxies that passed Init and have their user data.
  m_proxyMap.emplace(serviceType, proxy);
  RK_SDK_LOG(INFO, kManagerTag, function, u"inti download proxy success, service type:%d", serviceType);
  return proxy;
}

// The library's detail levels (slots 1 to 4) are not kept.
void RkDownloadProxyManager::OnLogReserved1(const char*, int32_t, const char*, const char*) {}
void RkDownloadProxyManager::OnLogReserved2(const char*, int32_t, const char*, const char*) {}
void RkDownloadProxyManager::OnLogReserved3(const char*, int32_t, const char*, const char*) {}
void RkDownloadProxyManager::OnLogReserved4(const char*, int32_t, const char*, const char*) {}

void RkDownloadProxyManager::OnLogInfo(const char* file, int32_t line, const char* tag, const char* message) {
  logLibraryLine(RK_PLAYER_LOG_LEVEL_INFO, file, line, tag, message);
}

void RkDownloadProxyManager::OnLogDebug(const char* file, int32_t line, const char* tag, const char* message) {
  logLibraryLine(RK_PLAYER_LOG_LEVEL_DEBUG, file, line, tag, message);
}

void RkDownloadProxyManager::OnLogWarning(const char* file, int32_t line, const char* tag, const char* message) {
  logLibraryLine(RK_PLAYER_LOG_LEVEL_WARNING, file, line, tag, message);
}

void RkDownloadProxyManager::OnLogError(const char* file, int32_t line, const char* tag, const char* message) {
  logLibraryLine(RK_PLAYER_LOG_LEVEL_ERROR, file, line, tag, message);
}

IRkMap* ConvertProxyParamMap(rkdlproxy::IRkDLMap* source) {
  // Asking for the instance loads the library if this is its first use, even when the source turns
  // out to be null.
  rkdlproxy::IRkDLProxyFactory* factory = RkDownloadProxyManager::GetInstance().downloadProxyFactory;
  if (!source) return nullptr;
  rkdlproxy::IRkDLArray* keys = nullptr;
  source->GetKeys(&keys);
  if (!keys) return nullptr;
  IRkMap* map = nullptr;
  const uint32_t count = keys->GetCount();
  if (count > 0) map = RkGetUtilsFactory()->CreateMap();
  // If no map could be created the loop is skipped, but the key array is still handed back below.
  for (uint32_t index = 0; map && index < count; ++index) {
    const char16_t* key = nullptr;
    const char16_t* value = nullptr;
    if (keys->GetStringAt(index, &key) != 0 || !key) continue;
    // A key whose lookup fails is left out and the rest are still copied: three keys with one
    // failure give a map of two. If all of them fail, the caller gets an empty map, not null.
    if (source->GetString(key, &value) != 0) continue;
    map->SetString(key, value);
  }
  // The library made the key array for us: it takes it back, or it would stay
  // alive for as long as the library runs.
  if (factory) factory->DestroyArray(keys);
  return map;
}
