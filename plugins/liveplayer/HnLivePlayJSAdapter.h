// Stands between a player instance and one player of the live-streaming
// library: turns the page's JSON configuration and named operations into
// library calls, applying only what changed, and forwards the library's
// pictures, events and status texts to the instance's callback.
//
// Threads: the operations run on the plug-in's main thread. The library calls
// the listener bodies on its own threads; what they read (id, the event and
// volume switches, the frame fields) is atomic, the callback is locked per
// call, and the stop that events 2006 and -2301 ask for is posted to the main
// thread through the poster the instance gives (an empty poster runs it in
// place). A stop still queued when the adapter is gone does nothing.
//
// Configuration values the JSON library cannot convert (a text for a flag, an
// object for a number) fail the operation with code -1; the settings applied
// before the bad value stay applied.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "plugins/liveplayer/AdapterResult.h"
#include "plugins/liveplayer/HnLiveSdk.h"
#include "plugins/liveplayer/IHnLiveAdapterCallback.h"
#include "plugins/liveplayer/MainThreadPoster.h"

namespace liveplayer {

// "room://" + this host + "?" marks a room URL, which the library's player
// cannot play: such URLs are refused with "url format error".
inline constexpr const char* kLiveServiceHost = "live.pelora.hollund.com";

// Who hears volume values; the plug-in sets none.
class IHnLiveVolumeListener {
 public:
  virtual ~IHnLiveVolumeListener() = default;
  virtual void onVolume(int32_t volume, int32_t id) = 0;
};

class HnLivePlayJSAdapter : public IHnLiveVideoFrameListener,
                            public IHnLiveEventListener,
                            public IHnLiveAudioVolumeEvaluationListener,
                            public IHnLiveSnapshotListener {
 public:
  // Creates the library's player when the library is loaded.
  explicit HnLivePlayJSAdapter(MainThreadPoster poster = {});
  // Destroys the library's player; the instance unbinds it first (uninit).
  ~HnLivePlayJSAdapter() override;
  HnLivePlayJSAdapter(const HnLivePlayJSAdapter&) = delete;
  HnLivePlayJSAdapter& operator=(const HnLivePlayJSAdapter&) = delete;

  void setPlayListener(std::weak_ptr<IHnLiveAdapterCallback> listener);

  AdapterResult initLivePlayer(int32_t id, const std::string& jsonParams);
  AdapterResult updateLivePlayer(const std::string& jsonParams);
  // "play", "stop", "pause", "resume", "mute", "snapshot"; jsonParams is
  // only logged.
  AdapterResult operateLivePlayer(const std::string& operateName, const std::string& jsonParams);
  void uninitLivePlayer();

  // The library's listeners.
  void onVideoFrame(const HnLiveSdkVideoFrame* frame, int32_t unused) override;
  void onEvent(int32_t eventId, const char* msg, int32_t unused) override;
  void onNetStatus(const char* msg, int32_t unused) override;
  void onAudioVolumeEvaluation(int32_t volume, int32_t unused) override;
  void onSnapshot(int32_t first, int32_t second) override;

 private:
  AdapterResult parseJsonParams(const std::string& json, bool force, std::string& url, int32_t& playType);
  AdapterResult applyJsonParams(const std::string& json, bool force, std::string& url, int32_t& playType);
  AdapterResult checkUrlFormat(const std::string& url) const;
  std::shared_ptr<IHnLiveAdapterCallback> lockListener() const;
  void logFrame(const HnLiveSdkVideoFrame& frame) const;

  mutable std::mutex listenerMutex_;
  std::weak_ptr<IHnLiveAdapterCallback> listener_;
  std::weak_ptr<IHnLiveVolumeListener> volumeListener_;
  std::atomic<int32_t> id_{-1};
  std::string url_;
  int32_t mode_ = 1;
  bool autoplay_ = false;
  std::string objectFit_ = "contain";
  float maxCache_ = 1.0f;
  float minCache_ = 0.2f;
  std::atomic<bool> needEvent_{false};
  bool debug_ = false;
  bool inited_ = false;
  std::atomic<bool> needAudioVolumeNotify_{false};
  bool muted_ = false;
  bool muteVideo_ = false;
  std::atomic<int32_t> frameCount_{0};
  std::atomic<bool> firstFrame_{false};
  std::atomic<int32_t> frameWidth_{0};
  std::atomic<int32_t> frameHeight_{0};
  int32_t playType_ = 2;
  IHnLivePlayer* player_ = nullptr;

  MainThreadPoster poster_;
  // Posted work holds a weak share, so it can tell that the adapter is gone.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace liveplayer
