// One SDK player as the driver's host holds it: its listeners, which print
// each callback as delivered, the frame file and the release inside a callback.
// The frame file is opened when the first frame comes, so that a clip that
// cannot be played leaves it as it was.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/api/IRkPlayerListeners.h"

class IRkPlayer;

namespace sdk_play {

class OutputFile;
class QueryCapture;

// Where the host lets go of its player: at the end, or inside a callback.
struct ReleasePoint {
  enum Kind { kAtEnd, kPrepared, kCompletion, kFrame } kind = kAtEnd;
  int64_t frame = 0;  // kFrame: the frame callback, counted from 1
};

// Serialises the lines of every player on standard output.
void printLine(const std::string& line);
// Whether every line so far reached standard output; when one did not (a
// full disk, a closed pipe), says so on standard error.
bool outputWritten();

class PlayerHost final : public IRkPlayerListener, public IRkVideoFrameOutListener {
 public:
  // `frames`: where each frame's visible bytes go; null for nowhere.
  PlayerHost(int index, ReleasePoint releasePoint, std::unique_ptr<OutputFile> frames);
  ~PlayerHost() override;

  // Takes the host's one reference.
  void attach(IRkPlayer* player);
  // Blocks until the player completed, failed or was released in a callback.
  void waitUntilFinished();
  // The end of a host's use: Stop, ReleasePlayer and the last Release, unless
  // a callback did it already; then a snapshot asked for and never begun
  // fails.
  void finish();
  // An OnError, a frame that could not be written, or a snapshot not made.
  bool failed() const;
  bool completed() const;
  // Once the player is finished: the frames written take the file's name
  // when `keep`, else the file keeps what it held. False, after saying
  // why, when the written frames could not be kept.
  bool settleFrames(bool keep);
  // The code of the first OnError, if one came.
  std::optional<int32_t> errorCode() const;
  // The queries and the snapshot this player is to see; set before it plays.
  void setQueryCapture(std::unique_ptr<QueryCapture> checks);
  QueryCapture* queryCapture() const { return m_checks.get(); }

  void OnPrepared(IRkPlayer* player) override;
  void OnCompletion(IRkPlayer* player) override;
  void OnSeekComplete(IRkPlayer* player) override;
  void OnStateChange(IRkPlayer* player, int32_t previousState, int32_t currentState) override;
  void OnStopAsyncComplete(IRkPlayer* player) override;
  void OnVideoSizeChanged(IRkPlayer* player, int32_t width, int32_t height) override;
  void OnInfo(IRkPlayer* player, int32_t infoType, int64_t param1, int64_t param2, IRkPlayerMsgParams* params) override;
  void OnError(IRkPlayer* player, int32_t errorType, int32_t errorCode, int32_t extra1, int32_t extra2) override;
  void OnVideoFrameOut(IRkPlayer* player, IRkVideoFrameBuffer* frame) override;

 private:
  void print(const std::string& text) const;
  // The host's reference, once: null for every later caller.
  IRkPlayer* takePlayer();
  void markFinished(bool failed, bool completed);
  // Inside a callback: ReleasePlayer and the last Release, once; then the
  // host is finished (completed as given).
  void releaseHere(bool completed);
  void writeFrame(IRkVideoFrameBuffer* frame);

  const int m_index;
  const ReleasePoint m_releasePoint;
  const std::unique_ptr<OutputFile> m_frames;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  IRkPlayer* m_player = nullptr;  // null once released
  bool m_finished = false;
  bool m_failed = false;
  bool m_completed = false;
  std::optional<int32_t> m_errorCode;
  int64_t m_frameCount = 0;
  std::unique_ptr<QueryCapture> m_checks;
};

}  // namespace sdk_play
