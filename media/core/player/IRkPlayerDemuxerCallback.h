// A client's demuxer callback: an opaque object that the player hands to the
// demuxers it opens. The core player only stores and passes the pointer.
#pragma once

class IRkPlayerDemuxerCallback {
 public:
  virtual ~IRkPlayerDemuxerCallback() = default;
};
