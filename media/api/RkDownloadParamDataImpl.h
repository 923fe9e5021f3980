// The fields every download parameter class shares, over any interface that
// extends IRkDownloadParamData. Each concrete class adds GetParamType and
// the fields of its own level.
#pragma once

#include "media/api/RkRoot.h"
#include "media/api/RkWideText.h"

template <class Interface>
class RkDownloadParamDataImpl : public RkRoot<Interface> {
 public:
  void SetPlayKeyId(const char16_t* keyId) override { m_playKeyId.set(keyId); }
  const char16_t* GetPlayKeyId() override { return m_playKeyId.get(); }
  void SetDataType(int32_t dataType) override { m_dataType = dataType; }
  int32_t GetDataType() override { return m_dataType; }
  void SetProxyUrlType(int32_t proxyUrlType) override { m_proxyUrlType = proxyUrlType; }
  int32_t GetProxyUrlType() override { return m_proxyUrlType; }

 protected:
  RkDownloadParamDataImpl() = default;

 private:
  RkWideText m_playKeyId;
  int32_t m_dataType = 0;
  int32_t m_proxyUrlType = 0;
};
