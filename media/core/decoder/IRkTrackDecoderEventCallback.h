// What a track decoder reports to its decoder thread, on that thread.
#pragma once

#include "media/core/decoder/IRkDecoderCallback.h"

class IRkTrackDecoderEventCallback : public IRkDecoderCallback {
 public:
  // Before each attempt to open a decoder of a type other than the current one.
  virtual void onDecoderTypeWillChange(int oldType, int newType) = 0;
  // After such an attempt succeeded.
  virtual void onDecoderTypeChanged(int oldType, int newType) = 0;
  virtual void onPassThroughStateChanged(int state) = 0;
};
