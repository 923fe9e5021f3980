// One clip of a composition track: a URL with a duration. Its id comes from a
// process-wide counter that starts at 1 and is never reused. The tag and the
// time range are the host's: the SDK stores them without reading them.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkArray;
class IRkDownloadParamData;

struct RkTimeRange {
  int64_t start;
  int64_t end;
};

class IRkMediaCompositionTrackClip : public IRkRoot {
 public:
  virtual const char16_t* GetUrl() = 0;
  // Appends a copy (null appends an empty text).
  virtual void AddBackupUrl(const char16_t* url) = 0;
  // A new array of copies of the backup URLs in order, owned by the caller;
  // *out is left as it was when the clip has none.
  virtual void GetBackupUrls(IRkArray** out) = 0;
  virtual void SetClipTag(int32_t tag) = 0;
  virtual int32_t GetClipTag() = 0;
  virtual int32_t GetClipId() = 0;
  // Holds one reference on the parameters (null clears).
  virtual void SetDownloadParamData(IRkDownloadParamData* params) = 0;
  virtual IRkDownloadParamData* GetDownloadParamData() = 0;
  virtual void SetTimeRange(int64_t start, int64_t end) = 0;
  virtual RkTimeRange GetTimeRange() = 0;
  virtual void SetDurationMs(int64_t durationMs) = 0;
  virtual int64_t GetDurationMs() = 0;
};
