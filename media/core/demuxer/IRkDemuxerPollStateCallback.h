// Lets the demuxer thread ask whether the player has paused it: network
// errors met while paused are not retried (and not counted).
#pragma once

class IRkDemuxerPollStateCallback {
 public:
  virtual ~IRkDemuxerPollStateCallback() = default;
  virtual bool isPausedByOutside() = 0;
};
