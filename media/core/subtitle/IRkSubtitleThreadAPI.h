// One subtitle track as the player drives it, in render mode (the thread
// facade) and in text mode (the text thread) alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/core/utils/RkMediaTrackInfo.h"

class IRkSubtitleThreadAPI {
 public:
  virtual ~IRkSubtitleThreadAPI() = default;
  // The int results carry no error: the outcome reaches the player through
  // its parser callback.
  virtual int loadAsync() = 0;
  virtual std::vector<RkMediaTrackInfo> getTrackInfoList() = 0;
  virtual std::string getSubtitleTrackText(int64_t positionMs) = 0;
  virtual std::string getSubtitleTrackTextFromUser(int64_t positionMs) = 0;
  virtual int selectSubtitleTrackAsync(int index) = 0;
  virtual int deselectSubtitleTrackAsync() = 0;
  virtual int flush() = 0;
  virtual void drain() = 0;
  virtual int start() = 0;
  virtual int pause() = 0;
  virtual int stop() = 0;
};
