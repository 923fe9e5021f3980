/*
 * Passes the download-proxy library's questions on to the host's listener and supplies a failure
 * answer when there is none. PollingData is the one call with state: it makes a data request on
 * first use, aims it at the library's request while the listener runs, then detaches it.
 */
#include "media/api/RkAssetResourceLoader.h"

#include <new>

#include "media/api/IRkAssetResourceLoaderListener.h"
#include "media/api/RkAssetResourceLoaderDataRequest.h"
#include "media/api/RkSdkLog.h"

namespace {

constexpr const char16_t* kLoaderTag = u"RkAssetResourceLoader";
// A literal lives as long as the program, so the pointer stays valid after the call returns.
constexpr const char16_t* kNoText = u"";

// Aims the data request at the library's request for one call, and at nothing afterwards.
class InnerRequestScope {
 public:
  InnerRequestScope(RkAssetResourceLoaderDataRequest& request, rkdlproxy::IRkProxyLoaderRequest* inner)
      : m_request(request) {
    m_request.setInner(inner);
  }
  // Runs on every way out of the call, so a listener that kept the data request cannot reach the
  // library's request through it later.
  ~InnerRequestScope() { m_request.setInner(nullptr); }
  InnerRequestScope(const InnerRequestScope&) = delete;
  InnerRequestScope& operator=(const InnerRequestScope&) = delete;

 private:
  RkAssetResourceLoaderDataRequest& m_request;
};

}  // namespace

RkAssetResourceLoader::RkAssetResourceLoader(IRkAssetResourceLoaderListener* listener) : m_listener(listener) {}

RkAssetResourceLoader::~RkAssetResourceLoader() = default;

// The listener's own result is dropped on purpose of the fixed -1 answer.
int32_t RkAssetResourceLoader::OnStartTask(int32_t taskId) {
  if (m_listener) m_listener->OnStartTask(taskId);
  return -1;
}

int32_t RkAssetResourceLoader::OnStartRequest(int32_t taskId, int32_t word, int64_t startOffset, int64_t endOffset) {
  return m_listener ? m_listener->OnStartRequest(taskId, word, startOffset, endOffset) : -1;
}

int32_t RkAssetResourceLoader::OnCloseRequest(int32_t taskId, int32_t word, int32_t word2) {
  return m_listener ? m_listener->OnCloseRequest(taskId, word, word2) : -1;
}

int64_t RkAssetResourceLoader::GetFileSize(int32_t taskId, int32_t word) {
  return m_listener ? m_listener->GetFileSize(taskId, word) : -1;
}

const char16_t* RkAssetResourceLoader::GetContentType(int32_t word, const char16_t* url) {
  return m_listener ? m_listener->GetContentType(word, url) : kNoText;
}

const char16_t* RkAssetResourceLoader::GetContentText(int32_t word, const char16_t* url) {
  return m_listener ? m_listener->GetContentText(word, url) : kNoText;
}

int32_t RkAssetResourceLoader::PollingData(int32_t taskId, int32_t word, rkdlproxy::IRkProxyLoaderRequest* request) {
  if (!m_dataRequest) {
    // The library's thread must not see an exception: no memory fails this call.
    auto* made = new (std::nothrow) RkAssetResourceLoaderDataRequest();
    try {
      // A null `made` and a failed count both leave m_dataRequest testing false, so the one check
      // below covers both, and the next call tries again.
      m_dataRequest.reset(made);
    } catch (const std::bad_alloc&) {
      // shared_ptr deleted `made` when its count could not be made.
    }
    if (!m_dataRequest) {
      RK_SDK_LOG(ERROR, kLoaderTag, u"RkAssetResourceLoader::PollingData", u"no memory for the data request");
      return -1;
    }
  }
  // Must stand before the listener call: the return value is computed while the scope is alive,
  // and only then is the request detached.
  InnerRequestScope scope(*m_dataRequest, request);
  if (!m_listener) return -1;
  return m_listener->PollingData(taskId, word, m_dataRequest.get());
}
