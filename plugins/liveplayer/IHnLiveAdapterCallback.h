// How the player and pusher adapters report to the plug-in instances. The
// adapters call it on the live-streaming library's threads, so every
// implementation must be callable from any thread. An instance owns its
// callback object; an adapter holds only a weak reference and locks it for
// each call, so a call in progress keeps the object alive and a call after
// the last share went does nothing.
#pragma once

#include <cstdint>
#include <string>

namespace liveplayer {

// A picture for the instance, valid only during the call: an I420 image, the
// Y plane followed by the U and V planes, each tightly packed.
struct LiveVideoFrame {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class IHnLiveAdapterCallback {
 public:
  virtual ~IHnLiveAdapterCallback() = default;
  // `id` is the player or pusher id the instance gave the adapter at init.
  virtual void onNetStatus(int32_t id, std::string msg) = 0;
  virtual void onEventMsg(int32_t id, int32_t evtID, std::string msg) = 0;
  virtual void onVideoFrame(int32_t id, const LiveVideoFrame* frame) = 0;
  // The pusher's four events; no adapter calls them.
  virtual void onLivePusherBGMStart(int32_t /*id*/) {}
  virtual void onLivePusherBGMProgress(int32_t /*id*/, int32_t /*unused*/, int32_t /*duration*/) {}
  virtual void onLivePusherBGMComplete(int32_t /*id*/, int32_t /*errCode*/) {}
  virtual void onLivePusherError(int32_t /*id*/, int32_t /*errCode*/, const char* /*errMsg*/, const char* /*data*/) {}
};

}  // namespace liveplayer
