// VOD download parameters of the maker's video service (type 3).
#pragma once

#include "media/api/IRkHollundVideoVODDownloadParamData.h"
#include "media/api/RkHollundVideoDownloadParamDataImpl.h"
#include "media/api/RkVODDownloadParamDataImpl.h"

class RkHollundVideoVODDownloadParamData final
    : public RkHollundVideoDownloadParamDataImpl<RkVODDownloadParamDataImpl<IRkHollundVideoVODDownloadParamData>> {
 public:
  RkHollundVideoVODDownloadParamData() = default;
  // Releases the extra object.
  ~RkHollundVideoVODDownloadParamData() override;

  int32_t GetParamType() override { return 3; }
  void SetVid(const char16_t* value) override { m_vid.set(value); }
  const char16_t* GetVid() override { return m_vid.get(); }
  void SetVinfoBase(const char16_t* value) override { m_vinfoBase.set(value); }
  const char16_t* GetVinfoBase() override { return m_vinfoBase.get(); }
  void SetVinfoLinkVid(const char16_t* value) override { m_vinfoLinkVid.set(value); }
  const char16_t* GetVinfoLinkVid() override { return m_vinfoLinkVid.get(); }
  void SetVinfoM3u8(const char16_t* value) override { m_vinfoM3u8.set(value); }
  const char16_t* GetVinfoM3u8() override { return m_vinfoM3u8.get(); }
  void SetVinfoTm(const char16_t* value) override { m_vinfoTm.set(value); }
  const char16_t* GetVinfoTm() override { return m_vinfoTm.get(); }
  void SetVinfoFp2p(const char16_t* value) override { m_vinfoFp2p.set(value); }
  const char16_t* GetVinfoFp2p() override { return m_vinfoFp2p.get(); }
  void SetVinfoTestId(const char16_t* value) override { m_vinfoTestId.set(value); }
  const char16_t* GetVinfoTestId() override { return m_vinfoTestId.get(); }
  void SetExtraObject(IRkRoot* object) override;
  IRkRoot* GetExtraObject() override { return m_extraObject; }
  void SetPlayDefinition(const char16_t* value) override { m_playDefinition.set(value); }
  const char16_t* GetPlayDefinition() override { return m_playDefinition.get(); }
  void SetCurrentFormat(const char16_t* value) override { m_currentFormat.set(value); }
  const char16_t* GetCurrentFormat() override { return m_currentFormat.get(); }
  void SetCurrentFormatId(int32_t value) override { m_currentFormatId = value; }
  int32_t GetCurrentFormatId() override { return m_currentFormatId; }
  void SetSourceIsCharge(bool value) override { m_sourceIsCharge = value; }
  bool GetSourceIsCharge() override { return m_sourceIsCharge; }
  void SetCacheNeedEncrypt(bool value) override { m_cacheNeedEncrypt = value; }
  bool GetCacheNeedEncrypt() override { return m_cacheNeedEncrypt; }
  void SetSavePath(const char16_t* value) override { m_savePath.set(value); }
  const char16_t* GetSavePath() override { return m_savePath.get(); }
  void SetPlayClipCount(int32_t value) override { m_playClipCount = value; }
  int32_t GetPlayClipCount() override { return m_playClipCount; }
  void SetPlayClipNo(int32_t value) override { m_playClipNo = value; }
  int32_t GetPlayClipNo() override { return m_playClipNo; }

 private:
  RkWideText m_vid;
  RkWideText m_vinfoBase;
  RkWideText m_vinfoLinkVid;
  RkWideText m_vinfoM3u8;
  RkWideText m_vinfoTm;
  RkWideText m_vinfoFp2p;
  RkWideText m_vinfoTestId;
  IRkRoot* m_extraObject = nullptr;
  RkWideText m_playDefinition;
  RkWideText m_currentFormat;
  int32_t m_currentFormatId = 0;
  bool m_sourceIsCharge = false;
  bool m_cacheNeedEncrypt = false;
  RkWideText m_savePath;
  int32_t m_playClipCount = 0;
  int32_t m_playClipNo = 0;
};
