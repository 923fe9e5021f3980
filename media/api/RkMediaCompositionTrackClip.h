// A clip of a composition track (IRkMediaCompositionTrackClip).
#pragma once

#include <string>
#include <vector>

#include "media/api/IRkMediaCompositionTrackClip.h"
#include "media/api/RkRoot.h"
#include "media/api/RkWideText.h"

// Holds what a host sets on one clip: URL, backup URLs, tag, times and download parameters. Apart
// from the id, which is fixed at construction, the values are stored as given and not checked
// against each other.
class RkMediaCompositionTrackClip final : public RkRoot<IRkMediaCompositionTrackClip> {
 public:
  // Takes the next clip id. A null URL gives an empty one.
  explicit RkMediaCompositionTrackClip(const char16_t* url);
  ~RkMediaCompositionTrackClip() override;

  const char16_t* GetUrl() override { return m_url.get(); }
  void AddBackupUrl(const char16_t* url) override;
  void GetBackupUrls(IRkArray** out) override;
  void SetClipTag(int32_t tag) override { m_clipTag = tag; }
  int32_t GetClipTag() override { return m_clipTag; }
  int32_t GetClipId() override { return m_clipId; }
  void SetDownloadParamData(IRkDownloadParamData* params) override;
  // Adds no reference: the pointer is good while the clip holds these parameters, and null until
  // some are set.
  IRkDownloadParamData* GetDownloadParamData() override { return m_downloadParams; }
  void SetTimeRange(int64_t start, int64_t end) override { m_timeRange = {start, end}; }
  RkTimeRange GetTimeRange() override { return m_timeRange; }
  // Independent of the time range. The track's total and the written description use this value,
  // which is 0 until set.
  void SetDurationMs(int64_t durationMs) override { m_durationMs = durationMs; }
  int64_t GetDurationMs() override { return m_durationMs; }

 private:
  RkWideText m_url;
  std::vector<std::u16string> m_backupUrls;
  int32_t m_clipTag = 0;
  const int32_t m_clipId;
  RkTimeRange m_timeRange{0, 0};
  int64_t m_durationMs = 0;
  IRkDownloadParamData* m_downloadParams = nullptr;
};
