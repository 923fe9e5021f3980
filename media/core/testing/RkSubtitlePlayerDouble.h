// The player's side of subtitles for tests: creates subtitle tracks and the
// shared render manager as the player's subtitle adapter does (render mode:
// one thread facade per track and one render manager; text mode: one text
// thread per track), answers the play position from a value the test steps,
// and records load and select results, texts, notes and frames.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/subtitle/IRkSubtitleParserCallback.h"
#include "media/core/subtitle/IRkSubtitleRenderManager.h"
#include "media/core/subtitle/IRkSubtitleSendTextCallback.h"
#include "media/core/subtitle/IRkSubtitleThreadAPI.h"
#include "media/core/subtitle/RkSubtitleLoadParams.h"
#include "media/core/subtitle/RkSubtitleRenderParams.h"

class RkSubtitleRenderManager;
struct RkFrame;
namespace support {
class Clock;
}

namespace rk_test {

// A frame as it was when the player got it, and the frame itself (one
// reference held by the double).
struct RkReceivedSubtitleFrame {
  RkFrame* frame = nullptr;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // RGBA rows, tightly packed, copied on receipt
};

struct RkReceivedText {
  std::string text;
  int64_t positionMs;
};

// Forwards to the real render manager and counts what the tracks send it.
class RkCountingRenderManager : public IRkSubtitleRenderManager {
 public:
  explicit RkCountingRenderManager(IRkSubtitleRenderManager* inner) : inner_(inner) {}
  void addEventCallback(IEventCallback* callback) override { inner_->addEventCallback(callback); }
  void removeEventCallback(IEventCallback* callback) override { inner_->removeEventCallback(callback); }
  int setInterruptCallback(void* callback) override { return inner_->setInterruptCallback(callback); }
  int pushSubtitle(int trackId, std::unique_ptr<RkSubtitle> subtitle, bool sync) override;
  int flush() override { return inner_->flush(); }
  int flush(int trackId, bool release) override;
  int start() override { return inner_->start(); }
  int pause() override { return inner_->pause(); }
  int stop() override { return inner_->stop(); }
  int setSubtitleRenderTarget(void* target) override { return inner_->setSubtitleRenderTarget(target); }
  int setRenderParams(const RkSubtitleRenderParams& params) override { return inner_->setRenderParams(params); }
  int setSubtitleGravity(int gravity) override { return inner_->setSubtitleGravity(gravity); }
  int getSubtitleSnapshot(RkFrame** out, int format, int width, int height) override {
    return inner_->getSubtitleSnapshot(out, format, width, height);
  }
  int selectTrackAsync(int trackId) override { return inner_->selectTrackAsync(trackId); }
  int deselectTrackAsync(int trackId) override { return inner_->deselectTrackAsync(trackId); }

  int pushes();
  int releasingFlushes();
  // Blocks until at least `count` subtitles were pushed.
  void waitForPushes(int count);
  void waitForReleasingFlushes(int count);

 private:
  IRkSubtitleRenderManager* inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int pushes_ = 0;
  int releasingFlushes_ = 0;
};

class RkSubtitlePlayerDouble : public IRkSubtitleParserCallback, public IRkSubtitleSendTextCallback {
 public:
  // Output mode 1 draws subtitles (render mode); any other gives text.
  // `renderClock` paces the render manager, `trackClock` the tracks (null:
  // the core's clock); neither is owned.
  RkSubtitlePlayerDouble(int playerId, int outputMode, support::Clock* renderClock = nullptr,
                         support::Clock* trackClock = nullptr);
  ~RkSubtitlePlayerDouble() override;
  RkSubtitlePlayerDouble(const RkSubtitlePlayerDouble&) = delete;
  RkSubtitlePlayerDouble& operator=(const RkSubtitlePlayerDouble&) = delete;

  void setRenderParams(const RkSubtitleRenderParams& params) { renderParams_ = params; }
  // Creates the track's thread (and, in render mode, the render manager with
  // the first track) and loads it. 0, or RK_ERROR_GENERAL_INVALID_ARG for an
  // embedded track in text mode.
  int addTrack(int uniqueId, const RkSubtitleLoadParams& source, int64_t startPositionUs = -1);
  IRkSubtitleThreadAPI* track(int uniqueId);
  RkSubtitleRenderManager* renderManager() { return renderManager_.get(); }
  RkCountingRenderManager* countingRenderManager() { return counting_.get(); }
  // Selects and starts a loaded track, and starts the render manager.
  void selectAndStart(int uniqueId, int index = 0);
  // Stops and destroys every track, then the render manager.
  void stopAll();

  void setPositionMs(int64_t positionMs);

  // Blocks until the track reported its load; returns the code.
  int waitLoadResult(int uniqueId);
  int loadResults(int uniqueId);
  // Blocks until the track reported `count` select results; returns the last code.
  int waitSelectResult(int uniqueId, int count = 1);
  std::vector<int> selectResults(int uniqueId);
  void waitForTexts(size_t count);
  std::vector<RkReceivedText> texts();
  std::vector<std::string> notes();
  size_t frameCount();
  RkReceivedSubtitleFrame lastFrame();
  std::vector<RkReceivedSubtitleFrame> frames();

  // IRkSubtitleParserCallback
  void onSubtitleLoadResult(int trackIndex, int errorCode) override;
  void onSubtitleSelectResult(int trackIndex, int errorCode, int64_t index) override;
  // IRkSubtitleSendTextCallback
  int64_t getCurrentPositionMs() override;
  void onSubtitleText(const std::string& text) override;
  void onSubtitleFrame(RkFrame* frame, int flags) override;
  void onSubtitleNote(const std::string& note) override;

 private:
  int playerId_;
  int outputMode_;
  support::Clock* renderClock_;
  support::Clock* trackClock_;
  RkSubtitleRenderParams renderParams_;
  std::unique_ptr<RkSubtitleRenderManager> renderManager_;
  std::unique_ptr<RkCountingRenderManager> counting_;
  std::map<int, std::unique_ptr<IRkSubtitleThreadAPI>> tracks_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t positionMs_ = 0;
  std::map<int, std::vector<int>> loadResults_;
  std::map<int, std::vector<int>> selectResults_;
  std::vector<RkReceivedText> texts_;
  std::vector<std::string> notes_;
  std::vector<RkReceivedSubtitleFrame> frames_;
};

}  // namespace rk_test

namespace vantel::testing {
class ManualClock;
}

namespace rk_test {

// Moves `clock` on by `us` and returns once the one thread that sleeps on it
// has woken, done its work and gone to sleep again.
void advanceAndSettle(vantel::testing::ManualClock& clock, int64_t us);

// Writes a.srt (three cues: 1.0-2.5 s "cue one, with a comma", 3.0-4.0 s two
// lines, 5.0-6.0 s "cue three") into `folder` and has ffmpeg turn it into
// a.ass; false when ffmpeg fails.
bool writeSubtitleFiles(const std::string& folder);

}  // namespace rk_test
