/*
 * Starts and stops preloads in the download-proxy library and carries the library's callbacks back
 * to the host. The library proxy is bound once, at creation; every later call works with that
 * pointer or, when the binding failed, does nothing beyond a return value or a log line. A start
 * builds the task's parameters, gives the library a fresh forwarder and records it under the
 * returned play id. The library calls the forwarder through a raw pointer, so a recorded forwarder
 * must not be freed before its task has been stopped.
 */
#include "media/api/RkPlayerPreloadProxy.h"

#include <new>

#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkPlayerPreloadListener.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkDownloadProxyManager.h"
#include "media/api/RkDownloadProxyTaskParams.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/RkSdkLog.h"

namespace {

constexpr const char16_t* kPreloadTag = u"RkPreload";
constexpr int32_t kPreloadUrlAsset = 1;

}  // namespace

RkPlayerPreloadProxy* RkPlayerPreloadProxy::Create(int32_t serviceType) {
  // With nothrow, a lack of memory for the object gives null instead of an exception. A failed
  // binding does not: the host still gets an object, and IsProxyReady tells the two apart.
  auto* proxy = new (std::nothrow) RkPlayerPreloadProxy(serviceType);
  if (proxy) proxy->InitDownloadProxy();
  return proxy;
}

void RkPlayerPreloadProxy::InitDownloadProxy() {
  const char16_t* function = u"RkPlayerPreloadProxy::InitDownloadProxy";
  // The setting is read once, here. A service type changed later in the global settings does not
  // reach a proxy that already exists.
  if (m_serviceType == -1) {
    m_serviceType = RkSdkGlobalSettings::Get().downloadProxyServiceType;
    RK_SDK_LOG(INFO, kPreloadTag, function, u"service type invalid, so use config service type:%d", m_serviceType);
  }
  m_proxy = RkDownloadProxyManager::GetInstance().GetDownloadProxy(m_serviceType);
  if (!m_proxy) {
    RK_SDK_LOG(INFO, kPreloadTag, function, u"initialize download proxy failed, service type:%d", m_serviceType);
  }
}

RkPlayerPreloadProxy::~RkPlayerPreloadProxy() {
  // The library's threads may still be calling a running task's forwarder:
  // stop each task first, since no call follows a returned stop.
  if (m_proxy) {
    // The forwarders are members, destroyed after this body has run, so they are still alive
    // during every stop.
    for (const auto& [playId, forwarder] : m_preloadListeners) m_proxy->StopPreload(playId);
  }
}

// Passing null does not silence tasks already started: their forwarders keep the earlier pointer
// in a const field. That listener must therefore outlive those tasks.
void RkPlayerPreloadProxy::SetPreloadListener(IRkPlayerPreloadListener* listener) { m_hostListener = listener; }

int32_t RkPlayerPreloadProxy::StartPreload(IRkMediaAsset* asset) {
  const char16_t* function = u"RkPlayerPreloadProxy::StartPreload";
  // Without a library proxy the result is -1; an asset that is null or not a URL asset gives 0
  // below. Play ids of running tasks are above 0, so a host can test for <= 0. Neither early
  // return calls the listener.
  if (!m_proxy) return -1;
  auto* url =
      asset && asset->GetMediaAssetType() == kPreloadUrlAsset ? dynamic_cast<IRkUrlMediaAsset*>(asset) : nullptr;
  if (!url) return 0;
  // A preload never derives a key from the URL: without parameters, none.
  IRkDownloadParamData* params = url->GetDownloadParamData();
  const char16_t* keyId = params ? params->GetPlayKeyId() : nullptr;
  rkdlproxy::IRkDLPlayTaskParam* task = BuildPlayTaskParam(url->GetUrl(), url->GetBackupUrls(), params,
                                                           params ? params->GetDataType() : 0, url->GetUrlHeader());
  auto forwarder = std::make_unique<RkPreloadListener>(m_hostListener);
  const int32_t playId = m_proxy->StartPreload(keyId, task, forwarder.get());
  // The library has read the parameters by now; nobody else gives them back.
  rkdlproxy::IRkDLProxyFactory* factory = RkDownloadProxyManager::GetInstance().downloadProxyFactory;
  if (factory && task) factory->DestroyPlayTaskParam(task);
  if (playId <= 0) {
    // No task runs: nothing to record, and the host learns of the failure.
    RK_SDK_LOG(ERROR, kPreloadTag, function, u"start preload failed, play id=%d", playId);
    // The forwarder is freed on this return, as no container has taken it over.
    return playId;
  }
  forwarder->playId = playId;
  // The earlier task of a repeated id keeps its entry; the library still
  // holds the new forwarder, so it lives until the proxy goes.
  auto& entry = m_preloadListeners[playId];
  // The lookup above creates an empty slot for a new id. If a start returns 7 for the first time,
  // the slot is empty and takes the forwarder; if a second start returns 7 while the first is
  // recorded, the slot is full and the new forwarder goes to m_laterListeners instead. Overwriting
  // the slot would free a forwarder the library may still call.
  if (entry)
    m_laterListeners.push_back(std::move(forwarder));
  else
    entry = std::move(forwarder);
  RK_SDK_LOG(INFO, kPreloadTag, function, u"start preload success, play id=%d", playId);
  return playId;
}

void RkPlayerPreloadProxy::StopPreload(int32_t playId) {
  const char16_t* function = u"RkPlayerPreloadProxy::StopPreload";
  RK_SDK_LOG(INFO, kPreloadTag, function, u"stop preload, play id=%d", playId);
  if (!m_proxy) {
    RK_SDK_LOG(ERROR, kPreloadTag, function, u"stop preload, proxy_ is null");
    return;
  }
  m_proxy->StopPreload(playId);
  // Must follow the library's stop: until that returns, a library thread may be inside the
  // forwarder this frees. An id that was never recorded erases nothing.
  m_preloadListeners.erase(playId);
}

void RkPlayerPreloadProxy::SetProxyCode(int32_t code) {
  // Without a library proxy the code is dropped, not kept for later.
  if (m_proxy) m_proxy->SetProxyCode(ToProxyCode(code));
}

bool RkPlayerPreloadProxy::IsProxyReady() { return m_proxy != nullptr; }

const char16_t* RkPlayerPreloadProxy::GetPreloadText(int32_t) { return u""; }

void RkPlayerPreloadProxy::RkPreloadListener::OnPrepareOK() {
  RK_SDK_LOG(INFO, kPreloadTag, u"RkPlayerPreloadProxy::RkPreloadListener::OnPrepareOK",
             u"Preload, OnPrepareOK, play id=%d", playId);
  // Runs on the thread the library calls from, so the host's listener must cope with being called
  // there.
  if (hostListener) hostListener->OnPrepareSuccess(playId);
}

void RkPlayerPreloadProxy::RkPreloadListener::OnPrepareError(int32_t kind, int32_t code) {
  RK_SDK_LOG(INFO, kPreloadTag, u"RkPlayerPreloadProxy::RkPreloadListener::OnPrepareError",
             u"Preload, OnPrepareError, play id=%d, error_code=%d", playId, code);
  // The closing 0 is filled in here; the library's callback has no value for it. The log line
  // above carries the code but not the kind.
  if (hostListener) hostListener->OnPrepareError(playId, kind, code, 0);
}

void RkPlayerPreloadProxy::RkPreloadListener::OnPrepareDownloadProgressUpdate(int32_t word1, int32_t word2,
                                                                              int32_t word3, int32_t word4,
                                                                              int32_t word5, int32_t word6) {
  // The six words go on in the order they came, uninterpreted, between the play id and a fixed 0.
  if (hostListener) hostListener->OnPrepareDownloadProgressUpdate(playId, word1, word2, word3, word4, word5, word6, 0);
}
