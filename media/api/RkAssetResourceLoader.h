// The loader a host attaches to an asset to serve its bytes itself. The SDK
// hands it to the download-proxy library as the library's loader callback;
// it forwards each of the library's questions to the host's listener
// unchanged and returns the answer, except that a task start always answers
// -1. Without a listener every question gets its failure value (-1, or an
// empty text) and nothing is called. The library's data request is shown to
// the listener through the loader's one data request, aimed at the request of
// the current PollingData call and at nothing once that call returns. No lock:
// the library asks one question at a time per loader.
#pragma once

#include <memory>

#include "media/api/IRkAssetResourceLoader.h"
#include "media/api/IRkDLProxyFactory.h"
#include "media/api/RkRoot.h"

class RkAssetResourceLoaderDataRequest;

class RkAssetResourceLoader final : public RkRoot<IRkAssetResourceLoader>, public rkdlproxy::RkProxyLoaderBaseCallback {
 public:
  // Kept as given, null included; the host keeps it alive at least as long as the loader.
  explicit RkAssetResourceLoader(IRkAssetResourceLoaderListener* listener);
  // Also what the library's delete through the callback base runs.
  ~RkAssetResourceLoader() override;

  IRkAssetResourceLoaderListener* GetListener() override { return m_listener; }

  int32_t OnStartTask(int32_t taskId) override;
  int32_t OnStartRequest(int32_t taskId, int32_t word, int64_t startOffset, int64_t endOffset) override;
  int32_t OnCloseRequest(int32_t taskId, int32_t word, int32_t word2) override;
  int64_t GetFileSize(int32_t taskId, int32_t word) override;
  const char16_t* GetContentType(int32_t word, const char16_t* url) override;
  const char16_t* GetContentText(int32_t word, const char16_t* url) override;
  int32_t PollingData(int32_t taskId, int32_t word, rkdlproxy::IRkProxyLoaderRequest* request) override;

 private:
  IRkAssetResourceLoaderListener* const m_listener;
  // Made at the first PollingData and reused.
  std::shared_ptr<RkAssetResourceLoaderDataRequest> m_dataRequest;
};
