// Live download parameters of the maker's video service: the live fields,
// the service's common fields (second base) and the stream's keys.
#pragma once

#include "media/api/IRkHollundVideoDownloadParamData.h"
#include "media/api/IRkLiveDownloadParamData.h"

class IRkHollundVideoLiveDownloadParamData : public IRkLiveDownloadParamData, public IRkHollundVideoDownloadParamData {
 public:
  virtual void SetExpectDelayTime(int64_t value) = 0;
  virtual int64_t GetExpectDelayTime() = 0;
  virtual void SetNonce(const char16_t* value) = 0;
  virtual const char16_t* GetNonce() = 0;
  virtual void SetEncryptStreamKey(const char16_t* value) = 0;
  virtual const char16_t* GetEncryptStreamKey() = 0;
  virtual void SetEncryptStreamRandoms(const char16_t* value) = 0;
  virtual const char16_t* GetEncryptStreamRandoms() = 0;
};
