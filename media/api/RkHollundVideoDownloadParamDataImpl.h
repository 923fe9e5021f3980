// The maker's video service's common fields (IRkHollundVideoDownloadParamData,
// the second base of its VOD and live interfaces), on top of the parameter
// level `Base` that the class builds on.
#pragma once

#include "media/api/RkWideText.h"

template <class Base>
class RkHollundVideoDownloadParamDataImpl : public Base {
 public:
  void SetPlayFlowId(const char16_t* value) override { m_playFlowId.set(value); }
  const char16_t* GetPlayFlowId() override { return m_playFlowId.get(); }
  void SetUrlExpireTime(int64_t value) override { m_urlExpireTime = value; }
  int64_t GetUrlExpireTime() override { return m_urlExpireTime; }

 protected:
  RkHollundVideoDownloadParamDataImpl() = default;

 private:
  RkWideText m_playFlowId;
  int64_t m_urlExpireTime = 0;
};
