// The owner's answer to "must blocking demuxer work be abandoned now?". The
// FFmpeg demuxer asks it from inside every blocking FFmpeg call (open, read,
// seek), so a stopping player never waits for a stalled network peer.
#pragma once

class IRkDemuxerInterruptCallback {
 public:
  virtual ~IRkDemuxerInterruptCallback() = default;
  // True when blocking work must stop (the player is stopping or resetting).
  // Called on the demuxer's owner thread, from any state of the demuxer.
  virtual bool isInterrupted() = 0;
};
