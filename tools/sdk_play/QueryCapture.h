// What a host asks a player beside playing: the queries once it is prepared,
// and one snapshot once a frame at or past a chosen time is out (pause, take
// the picture, write it, start again).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "media/api/IRkPlayerListeners.h"

class IRkPlayer;

namespace sdk_play {

struct QueryCaptureOptions {
  bool queries = false;
  int64_t captureAtMs = -1;  // no snapshot when negative
  std::string captureFile;   // where the snapshot's bytes go
};

class QueryCapture final : public IRkCaptureVideoListener {
 public:
  // `print` writes one line of this player's output.
  QueryCapture(QueryCaptureOptions options, std::function<void(const std::string&)> print);
  // Waits for the snapshot's steps to end.
  ~QueryCapture() override;
  QueryCapture(const QueryCapture&) = delete;
  QueryCapture& operator=(const QueryCapture&) = delete;

  // Inside OnPrepared, before Start: the line of the queries, when asked for.
  void onPrepared(IRkPlayer* player);
  // Inside each frame callback: the first frame at or past the snapshot time
  // starts the snapshot's steps on a thread of their own (the frame's thread
  // is the core's, which the snapshot needs).
  void onFrame(IRkPlayer* player, int64_t ptsMs);
  // Once no frame comes any more: a snapshot asked for and never begun (no
  // frame reached its time) fails, and standard error says so.
  void finish();
  // The snapshot failed, was never taken, or its picture could not be written.
  bool failed() const;

  void OnCaptureVideoSuccess(IRkPlayer* player, IRkImage* image, int64_t opaque) override;
  void OnCaptureVideoFailed(IRkPlayer* player, int32_t errorCode, int64_t opaque) override;

 private:
  // Pause, the snapshot, its line and picture, Start; holds a reference.
  void runSnapshot(IRkPlayer* player);
  // The picture's bytes to the snapshot's file, when one is named; false
  // after saying why on standard error.
  bool writePicture(IRkImage* image);
  void settle(bool failed);

  const QueryCaptureOptions m_options;
  const std::function<void(const std::string&)> m_print;
  mutable std::mutex m_lock;
  std::condition_variable m_answered;
  int64_t m_lastPtsMs = -1;
  bool m_started = false;
  bool m_answer = false;
  bool m_failed = false;
  std::thread m_snapshotThread;
};

}  // namespace sdk_play
