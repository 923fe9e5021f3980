// The host's callbacks of a remote player, recorded as text:
// "onInfoLong(3,5000000000,-1)", "video(format,WxH,pts,byte 5 of plane 0,a,b)",
// "audio(channels,samples,pts,byte 3 of the second plane,value)".
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/IRkSubtitleFrameCallback.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"
#include "media/core/utils/RkMediaRecords.h"

namespace rkmultiprocess::testing {

// Each callback turns its arguments into one line of text at once and hands it to Record, so no
// frame or object is kept after the call returns. A test on another thread waits with WaitCalls
// and then compares what Calls returns.
class RecordingHostCallbacks : public IRkPlayerMessageCallback,
                               public IRkVideoFrameCallback,
                               public IRkAudioFrameCallback,
                               public IRkSubtitleFrameCallback {
 public:
  void onASyncCallResult(int32_t type, int64_t opaque, int32_t errorType, int32_t errorCode) override {
    Record("onASyncCallResult(" + std::to_string(type) + "," + std::to_string(opaque) + "," +
           std::to_string(errorType) + "," + std::to_string(errorCode) + ")");
  }
  void onInfoLong(int32_t type, int64_t a, int64_t b) override {
    Record("onInfoLong(" + std::to_string(type) + "," + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  void onInfoObject(int32_t type, void* object) override {
    // Reads the object as a std::string whatever the type is, so the caller must pass a non-null
    // pointer to one.
    Record("onInfoObject(" + std::to_string(type) + "," + *static_cast<std::string*>(object) + ")");
  }
  void onError(int32_t type, int32_t code) override {
    Record("onError(" + std::to_string(type) + "," + std::to_string(code) + ")");
  }
  void onDetailInfo(RkPlayerDetailInfo*) override { Record("onDetailInfo"); }
  // Byte 5 is read without a check: plane 0 must hold at least 6 bytes.
  void onRkFrame(RkFrame* frame, int32_t a, int32_t b) override {
    Record("video(" + std::to_string(frame->format) + "," + std::to_string(frame->width) + "x" +
           std::to_string(frame->height) + "," + std::to_string(frame->pts) + "," + std::to_string(frame->data[0][5]) +
           "," + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  // Needs planar sound with at least two planes, the second of 4 bytes or more; interleaved or
  // mono frames would not do.
  void onRkFrame(RkFrame* frame, int32_t value) override {
    Record("audio(" + std::to_string(frame->channels) + "," + std::to_string(frame->samples) + "," +
           std::to_string(frame->pts) + "," + std::to_string(frame->planes[1][3]) + "," + std::to_string(value) + ")");
  }
  void onSubtitleRkFrame(RkFrame*, int32_t, int32_t) override { Record("subtitle"); }

  // Returns a copy made under the lock, so the caller can go through it while callbacks keep
  // arriving.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool WaitCalls(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is the total since construction, not the number of new calls: after 3 calls,
    // waiting for 2 more means passing 5. Calls already recorded satisfy it at once, and false
    // means that 30 seconds went by without enough of them.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_.size() >= count; });
  }

 private:
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    changed_.notify_all();
  }
  // Guards calls_, which callbacks and the test may touch from different threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

}  // namespace rkmultiprocess::testing
