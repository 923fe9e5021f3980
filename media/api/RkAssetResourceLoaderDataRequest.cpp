#include "media/api/RkAssetResourceLoaderDataRequest.h"

#include <cstdint>

#include "media/api/RkSdkLog.h"

namespace {

constexpr const char16_t* kDataRequestTag = u"RkAssetResourceLoader";

}  // namespace

int64_t RkAssetResourceLoaderDataRequest::GetRequestedLength() { return m_inner ? m_inner->GetRequestedLength() : 0; }

int64_t RkAssetResourceLoaderDataRequest::GetRequestedOffset() { return m_inner ? m_inner->GetRequestedOffset() : 0; }

const char16_t* RkAssetResourceLoaderDataRequest::GetRequestText() {
  const char16_t* text = m_inner ? m_inner->GetRequestText() : nullptr;
  return text ? text : u"";
}

void RkAssetResourceLoaderDataRequest::RespondWithData(const uint8_t* data, int64_t length) {
  if (!m_inner) return;
  // The library counts in 32 bits: a longer answer would arrive cut to its
  // low bits, and one beyond the request would be more than it made room for.
  const int64_t requested = m_inner->GetRequestedLength();
  if (length < 0 || length > requested || length > INT32_MAX) {
    RK_SDK_LOG(ERROR, kDataRequestTag, u"RkAssetResourceLoaderDataRequest::RespondWithData",
               u"refused %lld bytes for a request of %lld", static_cast<long long>(length),
               static_cast<long long>(requested));
    return;
  }
  m_inner->RespondWithData(data, static_cast<int32_t>(length));
}
