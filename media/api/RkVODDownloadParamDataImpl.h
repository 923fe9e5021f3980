// The video-on-demand fields, over any interface that extends IRkVODDownloadParamData.
#pragma once

#include "media/api/RkDownloadParamDataImpl.h"

// Each setter stores its value as given, with no check against the others: an end time before the
// start time is accepted, and so is a negative size. The fields are plain members without a lock,
// so a set and a get on different threads need ordering from outside.
template <class Interface>
class RkVODDownloadParamDataImpl : public RkDownloadParamDataImpl<Interface> {
 public:
  void SetPlayStartTime(int64_t value) override { m_playStartTime = value; }
  int64_t GetPlayStartTime() override { return m_playStartTime; }
  void SetPlayEndTime(int64_t value) override { m_playEndTime = value; }
  int64_t GetPlayEndTime() override { return m_playEndTime; }
  void SetFileMd5(const char16_t* value) override { m_fileMd5.set(value); }
  const char16_t* GetFileMd5() override { return m_fileMd5.get(); }
  void SetFileSize(int64_t value) override { m_fileSize = value; }
  int64_t GetFileSize() override { return m_fileSize; }
  void SetFileDuration(int64_t value) override { m_fileDuration = value; }
  int64_t GetFileDuration() override { return m_fileDuration; }
  void SetIsOffline(bool value) override { m_isOffline = value; }
  bool GetIsOffline() override { return m_isOffline; }
  void SetPreloadSize(int64_t value) override { m_preloadSize = value; }
  int64_t GetPreloadSize() override { return m_preloadSize; }
  void SetPreloadDuration(int64_t value) override { m_preloadDuration = value; }
  int64_t GetPreloadDuration() override { return m_preloadDuration; }

 protected:
  // Protected, so the fields come into being only as part of a derived class such as
  // RkVODDownloadParamData.
  RkVODDownloadParamDataImpl() = default;

 private:
  // Numbers start at 0, so a getter cannot tell a field that was never set from one set to 0.
  int64_t m_playStartTime = 0;
  int64_t m_playEndTime = 0;
  RkWideText m_fileMd5;
  int64_t m_fileSize = 0;
  int64_t m_fileDuration = 0;
  bool m_isOffline = false;
  int64_t m_preloadSize = 0;
  int64_t m_preloadDuration = 0;
};
