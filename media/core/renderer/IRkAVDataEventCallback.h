// Where a render manager reports the AV-data events that travel with frames.
#pragma once

class RkAVDataEndingEvent;
class RkAVDataStartingEvent;

class IRkAVDataEventCallback {
 public:
  virtual ~IRkAVDataEventCallback() = default;
  virtual void onGotAVDataEndingEvent(const RkAVDataEndingEvent* event) = 0;
  virtual void onGotAVDataStartingEvent(const RkAVDataStartingEvent* event) = 0;
};
