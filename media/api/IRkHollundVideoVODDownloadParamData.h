// VOD download parameters of the maker's video service: the VOD fields, the
// service's common fields (second base) and the service's own.
#pragma once

#include "media/api/IRkHollundVideoDownloadParamData.h"
#include "media/api/IRkVODDownloadParamData.h"

class IRkHollundVideoVODDownloadParamData : public IRkVODDownloadParamData, public IRkHollundVideoDownloadParamData {
 public:
  virtual void SetVid(const char16_t* value) = 0;
  virtual const char16_t* GetVid() = 0;
  virtual void SetVinfoBase(const char16_t* value) = 0;
  virtual const char16_t* GetVinfoBase() = 0;
  virtual void SetVinfoLinkVid(const char16_t* value) = 0;
  virtual const char16_t* GetVinfoLinkVid() = 0;
  virtual void SetVinfoM3u8(const char16_t* value) = 0;
  virtual const char16_t* GetVinfoM3u8() = 0;
  virtual void SetVinfoTm(const char16_t* value) = 0;
  virtual const char16_t* GetVinfoTm() = 0;
  virtual void SetVinfoFp2p(const char16_t* value) = 0;
  virtual const char16_t* GetVinfoFp2p() = 0;
  virtual void SetVinfoTestId(const char16_t* value) = 0;
  virtual const char16_t* GetVinfoTestId() = 0;
  // Holds one reference on the object (null releases the one held); nothing
  // in the SDK reads it.
  virtual void SetExtraObject(IRkRoot* object) = 0;
  // The held object without an added reference, or null.
  virtual IRkRoot* GetExtraObject() = 0;
  virtual void SetPlayDefinition(const char16_t* value) = 0;
  virtual const char16_t* GetPlayDefinition() = 0;
  virtual void SetCurrentFormat(const char16_t* value) = 0;
  virtual const char16_t* GetCurrentFormat() = 0;
  virtual void SetCurrentFormatId(int32_t value) = 0;
  virtual int32_t GetCurrentFormatId() = 0;
  virtual void SetSourceIsCharge(bool value) = 0;
  virtual bool GetSourceIsCharge() = 0;
  virtual void SetCacheNeedEncrypt(bool value) = 0;
  virtual bool GetCacheNeedEncrypt() = 0;
  virtual void SetSavePath(const char16_t* value) = 0;
  virtual const char16_t* GetSavePath() = 0;
  virtual void SetPlayClipCount(int32_t value) = 0;
  virtual int32_t GetPlayClipCount() = 0;
  virtual void SetPlayClipNo(int32_t value) = 0;
  virtual int32_t GetPlayClipNo() = 0;
};
