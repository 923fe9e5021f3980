// Download parameters of a video-on-demand medium. The SDK passes the values
// to the download-proxy library as they are; their units are the library's.
#pragma once

#include "media/api/IRkDownloadParamData.h"

class IRkVODDownloadParamData : public IRkDownloadParamData {
 public:
  virtual void SetPlayStartTime(int64_t value) = 0;
  virtual int64_t GetPlayStartTime() = 0;
  virtual void SetPlayEndTime(int64_t value) = 0;
  virtual int64_t GetPlayEndTime() = 0;
  virtual void SetFileMd5(const char16_t* value) = 0;
  virtual const char16_t* GetFileMd5() = 0;
  virtual void SetFileSize(int64_t value) = 0;
  virtual int64_t GetFileSize() = 0;
  virtual void SetFileDuration(int64_t value) = 0;
  virtual int64_t GetFileDuration() = 0;
  virtual void SetIsOffline(bool value) = 0;
  virtual bool GetIsOffline() = 0;
  virtual void SetPreloadSize(int64_t value) = 0;
  virtual int64_t GetPreloadSize() = 0;
  virtual void SetPreloadDuration(int64_t value) = 0;
  virtual int64_t GetPreloadDuration() = 0;
};
