// How a player's adapter reaches its instance (IHnLiveAdapterCallback.h):
// events and status texts are posted to the page from the library's thread
// that brings them, pictures go to the renderer's pool. The instance owns the
// callback; the adapter holds a weak reference.
//
// The instance pointer is guarded: the instance detaches it first thing in
// its destructor, and every call holds the guard while it uses the instance,
// so a call in progress finishes before the instance goes and no call uses
// it afterwards. Debug lines are written whether or not the instance is
// still there.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "plugins/liveplayer/IHnLiveAdapterCallback.h"

namespace liveplayer {

class StreamVideoInstance;

class PlayerCallback : public IHnLiveAdapterCallback {
 public:
  explicit PlayerCallback(StreamVideoInstance* instance) : instance_(instance) {}
  ~PlayerCallback() override { detach(); }
  PlayerCallback(const PlayerCallback&) = delete;
  PlayerCallback& operator=(const PlayerCallback&) = delete;

  // Waits for calls that use the instance, then forgets it.
  void detach();

  void onNetStatus(int32_t id, std::string msg) override;
  void onEventMsg(int32_t id, int32_t evtID, std::string msg) override;
  void onVideoFrame(int32_t id, const LiveVideoFrame* frame) override;

 protected:
  // Runs use(instance) under the guard while the instance is attached.
  template <typename Use>
  void withInstance(Use&& use) {
    std::lock_guard lock(mutex_);
    if (instance_) use(*instance_);
  }

 private:
  std::mutex mutex_;
  StreamVideoInstance* instance_;
};

}  // namespace liveplayer
