// A host's listeners for the listeners manager's tests: every callback is
// recorded as one line of text with its player, its thread and its object
// arguments, then runs an optional hook (still inside the callback) that a
// test uses to block, re-enter or throw there. Waits are on conditions; the
// guard only ends a hang.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/api/IRkPlayerListeners.h"
#include "media/api/IRkPlayerMsgParams.h"

namespace rk_lorvex::testing {

class RecordingHostListeners final : public IRkPlayerListener,
                                     public IRkVideoFrameOutListener,
                                     public IRkAudioFrameOutListener,
                                     public IRkCaptureVideoListener,
                                     public IRkMediaAssetExpiredListener {
 public:
  struct Call {
    std::string text;
    IRkPlayer* player = nullptr;
    std::thread::id thread;
    const void* object = nullptr;   // the frame, message parameters, image or information map
    const void* request = nullptr;  // the media asset request
  };

  std::vector<Call> calls() const {
    std::lock_guard lock(m_lock);
    return m_calls;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Call& call : calls()) out.push_back(call.text);
    return out;
  }
  // Until at least `count` callbacks started; false after the guard.
  bool waitFor(size_t count) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_calls.size() >= count; });
  }
  // Callbacks that have returned (hook included).
  int returned() const { return m_returned.load(); }

  void OnPrepared(IRkPlayer* player) override { record("OnPrepared", player); }
  void OnCompletion(IRkPlayer* player) override { record("OnCompletion", player); }
  void OnSeekComplete(IRkPlayer* player) override { record("OnSeekComplete", player); }
  void OnStateChange(IRkPlayer* player, int32_t previousState, int32_t currentState) override {
    record("OnStateChange(" + std::to_string(previousState) + "," + std::to_string(currentState) + ")", player);
  }
  void OnStopAsyncComplete(IRkPlayer* player) override { record("OnStopAsyncComplete", player); }
  void OnVideoSizeChanged(IRkPlayer* player, int32_t width, int32_t height) override {
    record("OnVideoSizeChanged(" + std::to_string(width) + "," + std::to_string(height) + ")", player);
  }
  void OnInfo(IRkPlayer* player, int32_t infoType, int64_t param1, int64_t param2,
              IRkPlayerMsgParams* params) override {
    const std::string object = params ? "msg" + std::to_string(params->GetMsgType()) : "null";
    record("OnInfo(" + std::to_string(infoType) + "," + std::to_string(param1) + "," + std::to_string(param2) + "," +
               object + ")",
           player, params);
  }
  void OnError(IRkPlayer* player, int32_t errorType, int32_t errorCode, int32_t extra1, int32_t extra2) override {
    record("OnError(" + std::to_string(errorType) + "," + std::to_string(errorCode) + "," + std::to_string(extra1) +
               "," + std::to_string(extra2) + ")",
           player);
  }
  void OnVideoFrameOut(IRkPlayer* player, IRkVideoFrameBuffer* frame) override {
    record("OnVideoFrameOut", player, frame);
  }
  void OnAudioFrameOut(IRkPlayer* player, IRkAudioFrameBuffer* frame) override {
    record("OnAudioFrameOut", player, frame);
  }
  void OnCaptureVideoSuccess(IRkPlayer* player, IRkImage* image, int64_t opaque) override {
    record("OnCaptureVideoSuccess(" + std::to_string(opaque) + ")", player, image);
  }
  void OnCaptureVideoFailed(IRkPlayer* player, int32_t errorCode, int64_t opaque) override {
    record("OnCaptureVideoFailed(" + std::to_string(errorCode) + "," + std::to_string(opaque) + ")", player);
  }
  void OnMediaAssetExpired(IRkPlayer* player, IRkMap* information, IRkMediaAssetRequest* request) override {
    record("OnMediaAssetExpired", player, information, request);
  }

  // Runs inside every callback after it was recorded; set it before the
  // first event.
  std::function<void(const Call&)> hook;

 private:
  void record(std::string text, IRkPlayer* player, const void* object = nullptr, const void* request = nullptr) {
    const Call call{std::move(text), player, std::this_thread::get_id(), object, request};
    {
      std::lock_guard lock(m_lock);
      m_calls.push_back(call);
      m_changed.notify_all();
    }
    if (hook) {
      try {
        hook(call);
      } catch (...) {
        m_returned.fetch_add(1);
        throw;
      }
    }
    m_returned.fetch_add(1);
  }

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Call> m_calls;
  std::atomic<int> m_returned{0};
};

}  // namespace rk_lorvex::testing
