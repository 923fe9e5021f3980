// The core library as a host meets it: loaded with dlopen and reached only
// through the ten entry points that dlsym finds, and a host client that
// records what the player reports (results, errors, infos, video frames)
// with waits on conditions. The library is never closed: it keeps
// process-wide objects, as in a host.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/IRkWindowsCapabilityHelper.h"
#include "media/core/player/IRkWindowsPlayer.h"
#include "media/core/player/IRkWindowsPlayerInitConfig.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"
#include "media/core/utils/RkMediaRecords.h"

namespace rkcore::testing {

class RkCoreHost {
 public:
  using LogFn = void (*)(int, const char*, const char*);

  explicit RkCoreHost(const std::string& libraryPath) {
    m_library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
      const char* reason = dlerror();
      error = reason ? reason : "dlopen failed";
      return;
    }
    resolve("InitSDK", InitSDK);
    resolve("UnInitSDK", UnInitSDK);
    resolve("CreateRkWindowsPlayer", CreateRkWindowsPlayer);
    resolve("DestroyRkWindowsPlayer", DestroyRkWindowsPlayer);
    resolve("CreateInitConfig", CreateInitConfig);
    resolve("DestroyInitConfig", DestroyInitConfig);
    resolve("CreateCapabilityHelper", CreateCapabilityHelper);
    resolve("DestroyCapabilityHelper", DestroyCapabilityHelper);
    resolve("SetLogCallback", SetLogCallback);
    resolve("SetLogLevel", SetLogLevel);
  }

  bool ok() const { return m_library && error.empty(); }

  bool (*InitSDK)() = nullptr;
  void (*UnInitSDK)() = nullptr;
  IRkWindowsPlayer* (*CreateRkWindowsPlayer)() = nullptr;
  void (*DestroyRkWindowsPlayer)(IRkWindowsPlayer**) = nullptr;
  IRkWindowsPlayerInitConfig* (*CreateInitConfig)() = nullptr;
  void (*DestroyInitConfig)(IRkWindowsPlayerInitConfig**) = nullptr;
  IRkWindowsCapabilityHelper* (*CreateCapabilityHelper)() = nullptr;
  void (*DestroyCapabilityHelper)(IRkWindowsCapabilityHelper**) = nullptr;
  void (*SetLogCallback)(LogFn) = nullptr;
  void (*SetLogLevel)(int) = nullptr;
  std::string error;

 private:
  template <class Fn>
  void resolve(const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(m_library, name));
    if (!fn) error += std::string(error.empty() ? "" : ", ") + "missing " + name;
  }

  void* m_library = nullptr;
};

// What a host hears from one player, recorded under one lock. Each record
// keeps the thread it came on.
class RkHostClient final : public IRkPlayerMessageCallback, public IRkVideoFrameCallback, public IRkAudioFrameCallback {
 public:
  struct Report {
    std::string kind;  // "async", "error", "long", "object"
    int32_t first = 0;
    int64_t second = 0;
    int32_t third = 0;  // of an info, its second parameter
    int32_t fourth = 0;
  };
  struct AudioFrame {
    int64_t ptsUs;
    int32_t sampleRate;
    int32_t channels;
    int32_t samples;       // per channel
    size_t reportsBefore;  // how many reports had arrived before the frame
  };
  struct VideoFrame {
    int64_t ptsUs;
    int32_t width;
    int32_t height;
    size_t reportsBefore;  // how many reports had arrived before the frame
  };

  // Called on the reporting thread after each report is recorded (null:
  // nothing); set it before the player can report.
  std::function<void(const Report&)> afterReport;

  void onASyncCallResult(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode) override {
    add({"async", callType, opaque, errorType, errorCode});
  }
  void onInfoLong(int32_t infoType, int64_t param1, int64_t param2) override {
    add({"long", infoType, param1, static_cast<int32_t>(param2), 0});
  }
  void onInfoObject(int32_t infoType, void*) override { add({"object", infoType, 0, 0, 0}); }
  void onError(int32_t errorType, int32_t errorCode) override { add({"error", errorType, errorCode, 0, 0}); }
  void onDetailInfo(RkPlayerDetailInfo*) override {}
  void onRkFrame(RkFrame* frame, int32_t, int32_t) override {
    if (!frame) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back({frame->pts, frame->width, frame->height, m_reports.size()});
    m_cond.notify_all();
  }

  void onRkFrame(RkFrame* frame, int32_t) override {
    if (!frame) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_audioFrames.push_back({frame->pts, frame->sampleRate, frame->channels, frame->samples, m_reports.size()});
    m_cond.notify_all();
  }
  std::vector<AudioFrame> audioFrames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_audioFrames;
  }

  std::vector<Report> reports(const std::string& kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Report> out;
    for (const Report& report : m_reports) {
      if (report.kind == kind) out.push_back(report);
    }
    return out;
  }
  std::vector<VideoFrame> frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.clear();
    m_frames.clear();
    m_audioFrames.clear();
  }
  // How many onInfoLong reports of `infoType` arrived.
  size_t infoCount(int32_t infoType) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return infoCountLocked(infoType);
  }
  // Waits until `count` onInfoLong reports of `infoType` arrived; false after
  // `guard`.
  bool waitForInfo(int32_t infoType, size_t count, std::chrono::seconds guard = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, guard, [&] { return infoCountLocked(infoType) >= count; });
  }
  // Waits until `audioCount` audio frames or one onInfoLong report of
  // `infoType` arrived, whichever comes first; false after `guard`.
  bool waitForAudioOrInfo(size_t audioCount, int32_t infoType, std::chrono::seconds guard = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, guard,
                           [&] { return m_audioFrames.size() >= audioCount || infoCountLocked(infoType) >= 1; });
  }
  // Waits until `done` holds for the number of reports of `kind` (or of the
  // video frames when the kind is "frames", the audio frames for "audio"); false after `guard` (a guard against
  // a player that never answers, not a time limit of the behaviour). `done`
  // runs under the client's lock: it must not call the client.
  bool waitFor(const std::function<bool(size_t count)>& done, const std::string& kind,
               std::chrono::seconds guard = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, guard, [&] { return done(countLocked(kind)); });
  }

 private:
  size_t infoCountLocked(int32_t infoType) const {
    size_t count = 0;
    for (const Report& report : m_reports) count += report.kind == "long" && report.first == infoType ? 1 : 0;
    return count;
  }
  size_t countLocked(const std::string& kind) const {
    if (kind == "frames") return m_frames.size();
    if (kind == "audio") return m_audioFrames.size();
    size_t count = 0;
    for (const Report& report : m_reports) count += report.kind == kind ? 1 : 0;
    return count;
  }
  void add(const Report& report) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_reports.push_back(report);
      m_cond.notify_all();
    }
    // Outside the lock: a hook may call into the player (destroy it).
    if (afterReport) afterReport(report);
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<Report> m_reports;
  std::vector<VideoFrame> m_frames;
  std::vector<AudioFrame> m_audioFrames;
};

}  // namespace rkcore::testing
