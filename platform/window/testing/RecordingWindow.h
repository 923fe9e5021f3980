// A window class whose procedure records every message (window, number,
// parameters) in one log for the process and answers what a test set for a
// message, else what DefWindowProcW answers. For tests of the window calls.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"

namespace platform::window::testing {

struct RecordedMessage {
  HWND window = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class RecordingWindows {
 public:
  static RecordingWindows& instance() {
    static RecordingWindows* r = new RecordingWindows;
    return *r;
  }

  // Registers the class (once per name).
  static void registerClass(const char16_t* name = u"Recording", UINT style = CS_DBLCLKS) {
    WNDCLASSW wc;
    wc.style = style;
    wc.lpfnWndProc = &procedure;
    wc.lpszClassName = name;
    RegisterClassW(&wc);
  }

  void clear() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }
  std::vector<RecordedMessage> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // The message numbers one window saw, in order.
  std::vector<UINT> messagesOf(HWND window) {
    std::vector<UINT> out;
    for (const RecordedMessage& m : log())
      if (m.window == window) out.push_back(m.message);
    return out;
  }
  // What the procedure answers for a message (of one window, or 0 for all).
  void answer(UINT message, LRESULT result, HWND window = 0) {
    std::lock_guard lock(mutex_);
    answers_[{window, message}] = result;
  }
  // Runs for every message before the answer (a test's probe).
  void onMessage(std::function<void(HWND, UINT, WPARAM, LPARAM)> probe) {
    std::lock_guard lock(mutex_);
    probe_ = std::move(probe);
  }
  void reset() {
    std::lock_guard lock(mutex_);
    log_.clear();
    answers_.clear();
    probe_ = nullptr;
  }

  static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    RecordingWindows& r = instance();
    std::function<void(HWND, UINT, WPARAM, LPARAM)> probe;
    bool answered = false;
    LRESULT result = 0;
    {
      std::lock_guard lock(r.mutex_);
      r.log_.push_back(RecordedMessage{window, message, wParam, lParam});
      probe = r.probe_;
      for (HWND key : {window, HWND{0}}) {
        auto it = r.answers_.find({key, message});
        if (it != r.answers_.end()) {
          answered = true;
          result = it->second;
          break;
        }
      }
    }
    if (probe) probe(window, message, wParam, lParam);
    return answered ? result : DefWindowProcW(window, message, wParam, lParam);
  }

 private:
  std::mutex mutex_;
  std::vector<RecordedMessage> log_;
  std::map<std::pair<HWND, UINT>, LRESULT> answers_;
  std::function<void(HWND, UINT, WPARAM, LPARAM)> probe_;
};

}  // namespace platform::window::testing
