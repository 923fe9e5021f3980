// Stretches presentation times for playback at a rate other than 1.0: within
// one segment the output advances 1/rate as fast as the input; every segment
// starts at the input time of its first frame. One per video track decoder and
// one in the audio speed effect, used under its owner's lock.
#pragma once

#include <cstdint>

#include "media/core/utils/RkTimeUtils.h"

class RkPtsScaler {
 public:
  // Takes effect at the next scalePtsUs; the current segment is not touched.
  void setPlaybackRate(float rate);
  // Drops the segment (decoder flush, seek): the next pts starts afresh.
  void flush();
  int64_t scalePtsUs(int64_t ptsUs);

  float currentRate = 1.0f;        // rate of the segment being scaled
  float targetRate = 1.0f;         // rate set by the last setPlaybackRate
  int64_t anchorPtsUs = RK_NOPTS;  // start of the current segment; unset when RK_NOPTS
};
