// Live download parameters of the maker's video service (type 4).
#pragma once

#include "media/api/IRkHollundVideoLiveDownloadParamData.h"
#include "media/api/RkHollundVideoDownloadParamDataImpl.h"
#include "media/api/RkLiveDownloadParamDataImpl.h"

class RkHollundVideoLiveDownloadParamData final
    : public RkHollundVideoDownloadParamDataImpl<RkLiveDownloadParamDataImpl<IRkHollundVideoLiveDownloadParamData>> {
 public:
  int32_t GetParamType() override { return 4; }
  void SetExpectDelayTime(int64_t value) override { m_expectDelayTime = value; }
  int64_t GetExpectDelayTime() override { return m_expectDelayTime; }
  void SetNonce(const char16_t* value) override { m_nonce.set(value); }
  const char16_t* GetNonce() override { return m_nonce.get(); }
  void SetEncryptStreamKey(const char16_t* value) override { m_encryptStreamKey.set(value); }
  const char16_t* GetEncryptStreamKey() override { return m_encryptStreamKey.get(); }
  void SetEncryptStreamRandoms(const char16_t* value) override { m_encryptStreamRandoms.set(value); }
  const char16_t* GetEncryptStreamRandoms() override { return m_encryptStreamRandoms.get(); }

 private:
  int64_t m_expectDelayTime = 0;
  RkWideText m_nonce;
  RkWideText m_encryptStreamKey;
  RkWideText m_encryptStreamRandoms;
};
