// Has the download-proxy library fetch the beginning of network media before
// any player plays them. Each preload task has a forwarder that passes the
// library's callbacks, with the task's play id, to the listener the host had
// set when the task started. No lock: the host must not overlap its calls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/api/IRkDLProxyFactory.h"
#include "media/api/IRkPlayerPreloadProxy.h"
#include "media/api/RkRoot.h"

class RkPlayerPreloadProxy final : public RkRoot<IRkPlayerPreloadProxy> {
 public:
  // Binds the library proxy of that service type (-1: the SDK setting's)
  // once; null only when memory runs out.
  static RkPlayerPreloadProxy* Create(int32_t serviceType);

  void SetPreloadListener(IRkPlayerPreloadListener* listener) override;
  int32_t StartPreload(IRkMediaAsset* asset) override;
  void StopPreload(int32_t playId) override;
  void SetProxyCode(int32_t code) override;
  bool IsProxyReady() override;
  const char16_t* GetPreloadText(int32_t what) override;

  class RkPreloadListener final : public rkdlproxy::IRkPreLoadListener {
   public:
    explicit RkPreloadListener(IRkPlayerPreloadListener* listener) : hostListener(listener) {}
    void OnPrepareOK() override;
    void OnPrepareError(int32_t kind, int32_t code) override;
    void OnPrepareDownloadProgressUpdate(int32_t word1, int32_t word2, int32_t word3, int32_t word4, int32_t word5,
                                         int32_t word6) override;

    int32_t playId = 0;
    IRkPlayerPreloadListener* const hostListener;
  };

 private:
  explicit RkPlayerPreloadProxy(int32_t serviceType) : m_serviceType(serviceType) {}
  ~RkPlayerPreloadProxy() override;
  void InitDownloadProxy();

  int32_t m_serviceType;
  rkdlproxy::IRkDLProxy* m_proxy = nullptr;
  IRkPlayerPreloadListener* m_hostListener = nullptr;
  std::map<int32_t, std::unique_ptr<RkPreloadListener>> m_preloadListeners;
  // Forwarders of starts that repeated a recorded id.
  std::vector<std::unique_ptr<RkPreloadListener>> m_laterListeners;
};
