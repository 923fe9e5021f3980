// The data request a host answers inside IRkAssetResourceLoaderListener::
// PollingData: how many bytes from which offset the download-proxy library
// asks for, and the call that hands the bytes over. It stands for the
// library's request of that one call only; after the call returns it answers
// 0, 0 and an empty text and drops data, so a host must not keep it.
#pragma once

#include <cstdint>

class IRkAssetResourceLoaderDataRequest {
 public:
  // Bytes asked for, -1 included as the library gives it.
  virtual int64_t GetRequestedLength() = 0;
  virtual int64_t GetRequestedOffset() = 0;
  // Never null.
  virtual const char16_t* GetRequestText() = 0;
  // Hands `length` bytes to the library. A length below 0, above the
  // requested length or above INT32_MAX hands nothing over (and is logged).
  virtual void RespondWithData(const uint8_t* data, int64_t length) = 0;
  virtual ~IRkAssetResourceLoaderDataRequest() = default;
};
