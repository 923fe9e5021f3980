// An SDK player stand-in for the adapter's tests: it records every event as
// one line of text with the thread it came on, and lets a test wait (on a
// condition, never a clock) until a number of events arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/api/IRkAudioFrameBuffer.h"
#include "media/api/IRkPlayerAdapterListener.h"
#include "media/api/IRkPlayerMsgParams.h"
#include "media/api/IRkVideoFrameBuffer.h"
#include "support/TextConv.h"

namespace rk_lorvex::testing {

class RecordingAdapterListener final : public IRkPlayerAdapterListener,
                                       public IRkPlayerAdapterAudioFrameListener,
                                       public IRkPlayerAdapterVideoFrameListener {
 public:
  struct Event {
    std::string text;
    std::thread::id thread;
  };

  std::vector<Event> events() const {
    std::lock_guard lock(m_lock);
    return m_events;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Event& event : events()) out.push_back(event.text);
    return out;
  }
  // Waits until at least `count` events arrived; false after a generous
  // guard against a hang (never a timing requirement).
  bool waitFor(size_t count) {
    std::unique_lock lock(m_lock);
    return m_arrived.wait_for(lock, std::chrono::seconds(60), [&] { return m_events.size() >= count; });
  }
  // Waits until an event reads `text`; false after the same guard.
  bool waitForText(const std::string& text) {
    std::unique_lock lock(m_lock);
    return m_arrived.wait_for(lock, std::chrono::seconds(120), [&] {
      for (const Event& event : m_events) {
        if (event.text == text) return true;
      }
      return false;
    });
  }
  // Waits until an event's text starts with one of `prefixes` and returns the
  // first such text; empty after the same guard.
  std::string waitForFirstOf(const std::vector<std::string>& prefixes) {
    std::unique_lock lock(m_lock);
    std::string found;
    m_arrived.wait_for(lock, std::chrono::seconds(120), [&] {
      for (const Event& event : m_events) {
        for (const std::string& prefix : prefixes) {
          if (event.text.rfind(prefix, 0) == 0) {
            found = event.text;
            return true;
          }
        }
      }
      return false;
    });
    return found;
  }
  void clear() {
    std::lock_guard lock(m_lock);
    m_events.clear();
  }

  void OnPrepared() override { add("OnPrepared"); }
  void OnCompletion() override { add("OnCompletion"); }
  void OnSeekComplete() override { add("OnSeekComplete"); }
  void OnStateChange(int32_t previous, int32_t current) override {
    add("OnStateChange(" + std::to_string(previous) + "," + std::to_string(current) + ")");
  }
  void OnVideoSizeChanged(int32_t width, int32_t height) override {
    add("OnVideoSizeChanged(" + std::to_string(width) + "," + std::to_string(height) + ")");
  }
  void OnInfo(int32_t info, int64_t param1, int64_t param2, IRkPlayerMsgParams* params) override {
    std::string object = "null";
    if (params) {
      object = "msg" + std::to_string(params->GetMsgType());
      if (auto* async = dynamic_cast<IRkPlayerAsyncCallMsgParams*>(params)) {
        object += "/" + std::to_string(async->GetErrorType()) + "/" + std::to_string(async->GetErrorCode()) + "/" +
                  std::to_string(async->GetOpaque());
      } else if (auto* tag = dynamic_cast<IRkPlayerPrivateHlsTagMsgParams*>(params)) {
        object += "/" + support::utf16ToUtf8(tag->GetHlsTag());
      }
    }
    add("OnInfo(" + std::to_string(info) + "," + std::to_string(param1) + "," + std::to_string(param2) + "," + object +
        ")");
  }
  void OnError(int32_t type, int32_t code) override {
    add("OnError(" + std::to_string(type) + "," + std::to_string(code) + ")");
  }
  void OnAudioFrame(IRkAudioFrameBuffer* frame) override {
    add("OnAudioFrame(" + std::to_string(frame->GetFrameCallbackArg1()) + ")");
  }
  void OnVideoFrame(IRkVideoFrameBuffer* frame) override {
    if (videoFrameHook) videoFrameHook(frame);
    add("OnVideoFrame(" + std::to_string(frame->GetFrameCallbackArg1()) + "," +
        std::to_string(frame->GetFrameCallbackArg2()) + ")");
  }

  // Runs inside OnVideoFrame, on the frame's thread.
  std::function<void(IRkVideoFrameBuffer*)> videoFrameHook;

 private:
  void add(std::string text) {
    {
      std::lock_guard lock(m_lock);
      m_events.push_back({std::move(text), std::this_thread::get_id()});
    }
    m_arrived.notify_all();
  }

  mutable std::mutex m_lock;
  std::condition_variable m_arrived;
  std::vector<Event> m_events;
};

}  // namespace rk_lorvex::testing
