/*
 * Plays the player's part for subtitle tracks under test. Tracks call back into the double, which
 * appends what arrives to lists under one mutex and signals a condition variable; tests block on
 * that variable until enough has come, with no time limit. In render mode the tracks push through
 * a counting wrapper into one shared render manager, which gets the double as its callback; in
 * text mode each track gets the double directly. The play position moves only when a test sets it.
 * Two helpers step a manual clock and write sample files.
 */
#include "media/core/testing/RkSubtitlePlayerDouble.h"

#include <fstream>

#include "media/core/subtitle/RkSubtitleDecoder.h"
#include "media/core/subtitle/RkSubtitleRenderManager.h"
#include "media/core/subtitle/RkSubtitleThread.h"
#include "media/core/subtitle/RkSubtitleThreadAPI.h"
#include "media/core/testing/RkDecodeTestMedia.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaRecords.h"
#include "support/testing/ManualClock.h"
#include "support/testing/RunProcess.h"

namespace rk_test {

// Forwards before taking the lock, so the inner manager runs without mutex_ held and a counted
// push has already been handed over. The count rises whatever the result.
int RkCountingRenderManager::pushSubtitle(int trackId, std::unique_ptr<RkSubtitle> subtitle, bool sync) {
  const int result = inner_->pushSubtitle(trackId, std::move(subtitle), sync);
  std::lock_guard<std::mutex> lock(mutex_);
  ++pushes_;
  changed_.notify_all();
  return result;
}

int RkCountingRenderManager::flush(int trackId, bool release) {
  const int result = inner_->flush(trackId, release);
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a flush with release set counts; the no-argument flush is forwarded uncounted.
  if (release) ++releasingFlushes_;
  changed_.notify_all();
  return result;
}

int RkCountingRenderManager::pushes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pushes_;
}

int RkCountingRenderManager::releasingFlushes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return releasingFlushes_;
}

void RkCountingRenderManager::waitForPushes(int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return pushes_ >= count; });
}

void RkCountingRenderManager::waitForReleasingFlushes(int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return releasingFlushes_ >= count; });
}

RkSubtitlePlayerDouble::RkSubtitlePlayerDouble(int playerId, int outputMode, support::Clock* renderClock,
                                               support::Clock* trackClock)
    : playerId_(playerId), outputMode_(outputMode), renderClock_(renderClock), trackClock_(trackClock) {}

RkSubtitlePlayerDouble::~RkSubtitlePlayerDouble() {
  stopAll();
  // Runs after stopAll() has destroyed the tracks and the render manager, which deliver the
  // frames. This gives back the reference onSubtitleFrame took for each one.
  for (RkReceivedSubtitleFrame& received : frames_) rkFrameRelease(received.frame);
}

int RkSubtitlePlayerDouble::addTrack(int uniqueId, const RkSubtitleLoadParams& source, int64_t startPositionUs) {
  std::unique_ptr<IRkSubtitleThreadAPI> thread;
  if (outputMode_ == 1) {
    // Built once, with the first track, so render parameters set after that don't reach this
    // manager.
    if (!renderManager_) {
      renderManager_ = std::make_unique<RkSubtitleRenderManager>(playerId_, this, renderClock_);
      counting_ = std::make_unique<RkCountingRenderManager>(renderManager_.get());
      RkSubtitleRenderParams params = renderParams_;
      // The canvas flags are added only when both sides are positive; otherwise setRenderParams
      // isn't called at all.
      if (params.canvasWidth > 0 && params.canvasHeight > 0) {
        params.paramFlags |= kRkSubtitleParamCanvasWidth | kRkSubtitleParamCanvasHeight;
        renderManager_->setRenderParams(params);
      }
    }
    RkSubtitleThreadAPIParams params;
    params.parserCallback = this;
    params.sendTextCallback = this;
    params.renderManager = counting_.get();
    params.startPositionUs = startPositionUs;
    thread = std::make_unique<RkSubtitleThreadAPI>(playerId_, uniqueId, source, params, trackClock_);
  } else {
    // Returns before anything is stored, so a refused track leaves tracks_ as it was.
    if (source.sourceType == RkSubtitleLoadParams::kEmbedded) return RK_ERROR_GENERAL_INVALID_ARG;
    thread = std::make_unique<RkSubtitleThread>(source, uniqueId, this, this, trackClock_);
  }
  // Moving the unique_ptr into the map leaves the object where it is, so raw stays valid. An id
  // already in the map has its old thread destroyed here.
  IRkSubtitleThreadAPI* raw = thread.get();
  tracks_[uniqueId] = std::move(thread);
  raw->loadAsync();
  return 0;
}

IRkSubtitleThreadAPI* RkSubtitlePlayerDouble::track(int uniqueId) {
  auto it = tracks_.find(uniqueId);
  return it == tracks_.end() ? nullptr : it->second.get();
}

void RkSubtitlePlayerDouble::selectAndStart(int uniqueId, int index) {
  IRkSubtitleThreadAPI* thread = track(uniqueId);
  // An unknown id is ignored, and the render manager isn't started either.
  if (!thread) return;
  thread->selectSubtitleTrackAsync(index);
  thread->start();
  if (renderManager_) renderManager_->start();
}

// The tracks hold a plain pointer to counting_, which forwards to renderManager_, so they must go
// first. A second call finds nothing to do, and a later addTrack in render mode builds a new
// manager with counts from zero.
void RkSubtitlePlayerDouble::stopAll() {
  for (auto& entry : tracks_) entry.second->stop();
  tracks_.clear();
  if (renderManager_) renderManager_->stop();
  renderManager_.reset();
  counting_.reset();
}

void RkSubtitlePlayerDouble::setPositionMs(int64_t positionMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  positionMs_ = positionMs;
}

int RkSubtitlePlayerDouble::waitLoadResult(int uniqueId) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Looking up an id with no report yet creates an empty list, so the wait can begin before the
  // track reports.
  changed_.wait(lock, [&] { return !loadResults_[uniqueId].empty(); });
  return loadResults_[uniqueId].back();
}

int RkSubtitlePlayerDouble::loadResults(int uniqueId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(loadResults_[uniqueId].size());
}

int RkSubtitlePlayerDouble::waitSelectResult(int uniqueId, int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return static_cast<int>(selectResults_[uniqueId].size()) >= count; });
  // With more than count results in, this is the newest code, not the one at position count.
  return selectResults_[uniqueId].back();
}

std::vector<int> RkSubtitlePlayerDouble::selectResults(int uniqueId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return selectResults_[uniqueId];
}

void RkSubtitlePlayerDouble::waitForTexts(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return texts_.size() >= count; });
}

std::vector<RkReceivedText> RkSubtitlePlayerDouble::texts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

std::vector<std::string> RkSubtitlePlayerDouble::notes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return notes_;
}

size_t RkSubtitlePlayerDouble::frameCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.size();
}

// The copy carries the frame pointer without a reference of its own, so the pointer is good only
// while the double lives. With no frames, the pointer is null and the sizes are 0.
RkReceivedSubtitleFrame RkSubtitlePlayerDouble::lastFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.empty() ? RkReceivedSubtitleFrame{} : frames_.back();
}

std::vector<RkReceivedSubtitleFrame> RkSubtitlePlayerDouble::frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

void RkSubtitlePlayerDouble::onSubtitleLoadResult(int trackIndex, int errorCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  loadResults_[trackIndex].push_back(errorCode);
  changed_.notify_all();
}

void RkSubtitlePlayerDouble::onSubtitleSelectResult(int trackIndex, int errorCode, int64_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  selectResults_[trackIndex].push_back(errorCode);
  changed_.notify_all();
}

int64_t RkSubtitlePlayerDouble::getCurrentPositionMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return positionMs_;
}

void RkSubtitlePlayerDouble::onSubtitleText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reads positionMs_ directly: getCurrentPositionMs() would lock mutex_ a second time, and
  // std::mutex isn't recursive.
  texts_.push_back({text, positionMs_});
  changed_.notify_all();
}

void RkSubtitlePlayerDouble::onSubtitleFrame(RkFrame* frame, int) {
  RkReceivedSubtitleFrame received;
  // The reference and the pixel copy are taken before the lock, which then covers only the append.
  received.frame = rkFrameRef(frame);
  received.width = frame->width;
  received.height = frame->height;
  received.pixels = rkcore::testing::frameBytes(frame);  // RGBA: one plane, rows packed
  std::lock_guard<std::mutex> lock(mutex_);
  frames_.push_back(std::move(received));
  changed_.notify_all();
}

void RkSubtitlePlayerDouble::onSubtitleNote(const std::string& note) {
  std::lock_guard<std::mutex> lock(mutex_);
  notes_.push_back(note);
  changed_.notify_all();
}

void advanceAndSettle(vantel::testing::ManualClock& clock, int64_t us) {
  // Must be read before the advance: the woken thread could sleep again at once, and a later
  // reading would include that sleep and wait for one more. With 4 sleeps counted, the wait is for
  // the fifth.
  const int before = clock.sleeps();
  clock.advance(us);
  clock.waitForSleeps(before + 1);
  clock.waitForSleepers(1);
}

bool writeSubtitleFiles(const std::string& folder) {
  // The temporary stream closes at the end of this statement, so the whole file is written before
  // ffmpeg opens it.
  std::ofstream(folder + "/a.srt") << "1\n00:00:01,000 --> 00:00:02,500\ncue one, with a comma\n\n"
                                      "2\n00:00:03,000 --> 00:00:04,000\nfirst line\nsecond line\n\n"
                                      "3\n00:00:05,000 --> 00:00:06,000\ncue three\n\n";
  auto result = vantel::testing::runProcess(
      {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", folder + "/a.srt", folder + "/a.ass"});
  return result.status == 0;
}

}  // namespace rk_test
