// The loader's one data request: it points at the download-proxy library's
// request for the length of one PollingData call and at nothing otherwise,
// when it answers 0, 0 and an empty text and drops data. A length the
// library's request cannot take (below 0, above what it asked for, or beyond
// its 32-bit count) is refused whole rather than cut.
#pragma once

#include "media/api/IRkAssetResourceLoaderDataRequest.h"
#include "media/api/IRkDLProxyFactory.h"

class RkAssetResourceLoaderDataRequest final : public IRkAssetResourceLoaderDataRequest {
 public:
  // The library's request of the current call, or null after it.
  void setInner(rkdlproxy::IRkProxyLoaderRequest* inner) { m_inner = inner; }

  int64_t GetRequestedLength() override;
  int64_t GetRequestedOffset() override;
  const char16_t* GetRequestText() override;
  void RespondWithData(const uint8_t* data, int64_t length) override;

 private:
  rkdlproxy::IRkProxyLoaderRequest* m_inner = nullptr;
};
