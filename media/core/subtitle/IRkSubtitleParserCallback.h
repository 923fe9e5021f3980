// The player's receiver of subtitle load and select results.
#pragma once

#include <cstdint>

class IRkSubtitleParserCallback {
 public:
  virtual ~IRkSubtitleParserCallback() = default;
  // 0 when the track loaded; otherwise the code of the failure.
  virtual void onSubtitleLoadResult(int trackIndex, int errorCode) = 0;
  virtual void onSubtitleSelectResult(int trackIndex, int errorCode, int64_t index) = 0;
};
