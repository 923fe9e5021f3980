// The report records that a core player hands out. Nothing in this core fills
// them, so the queries return them at these starting values.
#pragma once

#include <cstdint>

#include "media/core/utils/RkFlowRecorders.h"

struct RkPlayerReportParams {
  int32_t head[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int64_t headValue64 = 0;
  int32_t headTail = -1;
  rk_event_center::RkBaseMediaParams baseMedia;
  rk_event_center::RkGeneralTrackingParams generalTracking;
  rk_event_center::RkDrmParams drm;
};

struct RkPlayerReportCounters {
  static constexpr int kCount = 21;
  int32_t values[kCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};
