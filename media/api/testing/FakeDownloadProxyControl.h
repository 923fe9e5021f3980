// The control face of the fake download-proxy library
// (tools/fake_download_proxy/testing, built as libQrdDownloadProxy.so beside the test
// programs). Tests open the same file the SDK loads and steer the fake
// through this interface: what its calls answer, and which listener it calls
// back from a thread of its own. It records every call with its arguments.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rk_lorvex::testing {

// One call the SDK made; arguments as texts (UTF-8 texts, decimal numbers,
// "null" for a null pointer, "task#N" for play-task parameter object N, a
// loader callback as pointerText of the pointer handed over).
struct FakeDLCall {
  std::string name;
  std::vector<std::string> args;
};

// A play-task parameter object as the SDK built it: the URLs, the data type
// and the parameter map's entries in the order they were set, each value
// written as "<setter>:<value>" ("int:1", "int64:5", "bool:1", "string:abc",
// "object:[null]" or "object:[{key=string:value, ...}]" for an array of maps).
struct FakeTaskParam {
  std::vector<std::string> urls;
  int32_t dataType = 0;
  std::vector<std::pair<std::string, std::string>> entries;
  // The value of a key, or "" when it was not set.
  std::string value(const std::string& key) const {
    for (const auto& [name, text] : entries) {
      if (name == key) return text;
    }
    return {};
  }
};

// What sendPlayReports tells a play task's listener, in this order:
// progress, CDN URL, CDN info, protocol, status, finish, and no more data
// with reason 1 and a map of the `noMoreData` texts.
struct FakePlayReports {
  int32_t playableMs = 0;
  int32_t speed = 0;
  int64_t downloaded = 0;
  int64_t total = 0;
  std::u16string cdnUrl;
  std::u16string cdnIp;
  std::u16string userIp;
  std::u16string protocol;
  std::u16string version;
  int32_t status = 0;
  std::vector<std::pair<std::u16string, std::u16string>> noMoreData;
};

// How the fake records a pointer whose identity a test checks: the address
// in decimal, "null" for none.
inline std::string pointerText(const void* pointer) {
  return pointer ? std::to_string(reinterpret_cast<uintptr_t>(pointer)) : std::string("null");
}

class FakeDownloadProxyControl {
 public:
  // Forgets the calls and the settings below (the objects it made stay).
  virtual void reset() = 0;
  virtual std::vector<FakeDLCall> calls() = 0;
  virtual std::vector<FakeDLCall> callsNamed(const std::string& name) = 0;
  // Play-task parameter object N (from "task#N").
  virtual FakeTaskParam taskParam(const std::string& ref) = 0;

  // What Init answers (0 at first).
  virtual void setInitResult(int32_t result) = 0;
  // The next starts (play, clip play, preload) answer `id` instead of a fresh id; 0 goes back to fresh ids.
  virtual void setStartFailure(int32_t id) = 0;
  // The URL that GetPlayUrl and GetClipPlayUrl answer (clip URLs get "?clip=N").
  virtual void setPlayUrl(const std::u16string& url) = 0;
  // Arrays and maps the fake made and that were not given back yet.
  virtual int32_t liveObjects() = 0;
  // Null makes CreateVersionInfo answer null.
  virtual void setVersionText(const char16_t* text) = 0;

  // From a thread of the fake, waited for: log slot 1 to 8 of the log
  // listener the proxies were given.
  virtual void callLogListener(int32_t slot, const char* file, int32_t line, const char* tag, const char* message) = 0;
  // From a thread of the fake, waited for: OnDownloadFinish of a running
  // play task's listener; false when the task is stopped or unknown.
  virtual bool callPlayListener(int32_t playId) = 0;
  // From a thread of the fake, waited for: OnPrepareOK, OnPrepareError(3, 7)
  // and a progress update (1 to 6) of a running preload task's listener;
  // false when the task is stopped or unknown.
  virtual bool callPreloadListener(int32_t playId) = 0;
  // A thread of the fake calls the preload task's listener without pause
  // until the task is stopped; the number of calls made so far.
  virtual void startPreloadStream(int32_t playId) = 0;
  virtual int32_t preloadStreamCalls() = 0;

  // From a thread of the fake, waited for: `reports` to a running play
  // task's listener, then its three questions (buffer length, position, clip
  // index), whose answers come back in that order; false (and no call) when
  // the task is stopped or unknown.
  virtual bool sendPlayReports(int32_t playId, const FakePlayReports& reports, std::vector<int64_t>* answers) = 0;
  // A thread of the fake reports progress (the round's number as playable
  // duration and downloaded amount, of a total of 1000) and asks the three
  // questions, round after round without pause, until the task is stopped;
  // the task's stop waits for that thread. The rounds finished so far.
  virtual void startPlayStream(int32_t playId) = 0;
  virtual int32_t playStreamRounds() = 0;

 protected:
  ~FakeDownloadProxyControl() = default;
};

// The folder of the running test program, where the fake lies.
inline std::string testProgramFolder() {
  char path[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string folder(path, length > 0 ? static_cast<size_t>(length) : 0);
  return folder.substr(0, folder.rfind('/'));
}

// The fake's control, opening the same file the SDK loads (kept open); null
// when the file is missing.
inline FakeDownloadProxyControl* fakeDownloadProxy() {
  void* library = ::dlopen((testProgramFolder() + "/libQrdDownloadProxy.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  using Getter = FakeDownloadProxyControl* (*)();
  auto getter = reinterpret_cast<Getter>(::dlsym(library, "FakeDownloadProxyControl"));
  return getter ? getter() : nullptr;
}

}  // namespace rk_lorvex::testing
