// The process-wide binding of the outside download-proxy library: it loads
// "QrdDownloadProxy.dll" once from the running program's folder, keeps the
// library's factory, hands out one initialised proxy per service type and
// writes the library's log lines into the SDK log.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "media/api/IRkDLProxyFactory.h"

class IRkMap;

class RkDownloadProxyManager final : public rkdlproxy::IRkDLProxyLogListener {
 public:
  // The first call loads the library; a failed load is final for the process.
  static RkDownloadProxyManager& GetInstance();

  RkDownloadProxyManager(const RkDownloadProxyManager&) = delete;
  RkDownloadProxyManager& operator=(const RkDownloadProxyManager&) = delete;

  // The initialised proxy of that service type, owned by the manager; null
  // without a library, for a negative type or when the library refuses.
  rkdlproxy::IRkDLProxy* GetDownloadProxy(int32_t serviceType);

  void OnLogReserved1(const char* file, int32_t line, const char* tag, const char* message) override;
  void OnLogReserved2(const char* file, int32_t line, const char* tag, const char* message) override;
  void OnLogReserved3(const char* file, int32_t line, const char* tag, const char* message) override;
  void OnLogReserved4(const char* file, int32_t line, const char* tag, const char* message) override;
  void OnLogInfo(const char* file, int32_t line, const char* tag, const char* message) override;
  void OnLogDebug(const char* file, int32_t line, const char* tag, const char* message) override;
  void OnLogWarning(const char* file, int32_t line, const char* tag, const char* message) override;
  void OnLogError(const char* file, int32_t line, const char* tag, const char* message) override;

  // Null when there is no library; never changes after construction.
  rkdlproxy::IRkDLProxyFactory* const downloadProxyFactory;
  // The library's version text, kept by the player manager's version query.
  std::u16string proxyVersionText;

 private:
  RkDownloadProxyManager();
  ~RkDownloadProxyManager();

  std::map<int32_t, rkdlproxy::IRkDLProxy*> m_proxyMap;
  std::recursive_mutex m_proxyMutex;
};

// A new SDK map with the library map's texts (the caller releases it), or
// null for no map or one without keys. The key array the library hands out
// goes back to it.
IRkMap* ConvertProxyParamMap(rkdlproxy::IRkDLMap* source);
