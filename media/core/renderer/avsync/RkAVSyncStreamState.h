// What the A/V sync manager keeps about one stream (audio or video) between
// two sync calls. Everything but the two fixed fields returns to the values
// below on every reset of the clocks.
#pragma once

#include <cstdint>

#include "media/core/utils/RkTimeUtils.h"

struct RkAVSyncStreamState {
  RkAVSyncStreamState(bool isAudio, const char* streamName) : bIsAudio(isAudio), name(streamName) {}

  // Back to the values after a reset; the fixed fields stay.
  void reset() { *this = RkAVSyncStreamState(bIsAudio, name); }

  bool bIsAudio;
  const char* name;  // "audio" / "video", the [%s] of decision log lines
  bool bFirstFrameAfterFlush = true;
  int64_t firstPtsUs = RK_NOPTS;
  int64_t lastPtsUs = RK_NOPTS;
  int64_t lastLinearClockUs = RK_NOPTS;
  int64_t frameDurationUs = 0;  // running estimate
  int64_t frameDurationSampleCount = 0;
  int64_t reserved = 0;
  int64_t calcPtsUs = 0;  // calculated pts, on the linear clock
  bool bAbortCurrentSync = false;
  bool bEos = false;
  bool bIsMaster = false;
  int32_t consecutiveDropCount = 0;
  int32_t consecutiveInvalidPtsClockDeltaCount = 0;
  int32_t speedId = 0;
  float playbackRate = 1.0f;
  int64_t originalPtsUs = RK_NOPTS;  // unscaled pts handed in with the last rate change
  int64_t ptsCompensationUs = 0;     // added to every incoming pts
  int32_t lagGrowthCount = 0;
  int64_t lastDropPtsClockDeltaUs = RK_NOPTS;
  bool bNeedResetSync = false;
  bool bRateChanged = false;
};
