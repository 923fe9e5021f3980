// Asked by a track decoder during long steps: a stop, flush or query is
// waiting, so give up the step and come back later.
#pragma once

class IRkTrackDecoderInterruptCallback {
 public:
  virtual ~IRkTrackDecoderInterruptCallback() = default;
  virtual bool isInterrupted() = 0;
};
