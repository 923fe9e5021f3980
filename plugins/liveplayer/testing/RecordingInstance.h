// The test stand-in for the plug-in's player and pusher instances, made by
// RecordingInstanceFactory. It tells the page what the module made of the
// embed element ({"command":"created","kind":"player"|"pusher","argc":N}),
// and lets a test reach the SDK loader and a player adapter from inside a
// host through messages:
//   {"command":"loadSdk"}         -> {"command":"loadSdk","loaded":B,"isLoadDll":B}
//   {"command":"initPlayer","config":S,"player_id":N}, {"command":"updatePlayer","config":S},
//   {"command":"operatePlayer","operate":S,"data":S}, {"command":"uninitPlayer"}
//                                 -> {"command":"result","op":...,"code":C,"message":M}
//   {"command":"deletePlayer"}    uninit and delete the adapter, as an instance's end does
//   {"command":"releaseCallback"} drop the instance's share of its callback
//   {"command":"frames"}          -> {"command":"frames","count":N}, pictures received
// A change of view is told as {"command":"view","width":W,"height":H}.
// The adapter's events reach the page as {"command":"onEventMsg","id","evtID","msg"} and
// {"command":"onNetStatus","id","msg"}, posted on the library's threads; the adapter's
// stop is posted to the main thread through the runtime.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pepper/CompletionCallbackFactory.h"
#include "platform/pepper/Graphics3DClient.h"
#include "platform/pepper/Instance.h"
#include "platform/pepper/VarDictionary.h"
#include "plugins/liveplayer/HnLivePlayJSAdapter.h"
#include "plugins/liveplayer/IHnLiveAdapterCallback.h"

namespace liveplayer::testing {

class RecordingInstance;

// Posts the adapter's events for its instance while the instance lives.
class RecordingCallback : public IHnLiveAdapterCallback {
 public:
  explicit RecordingCallback(RecordingInstance* instance) : instance_(instance) {}
  void detach();
  void onNetStatus(int32_t id, std::string msg) override;
  void onEventMsg(int32_t id, int32_t evtID, std::string msg) override;
  void onVideoFrame(int32_t id, const LiveVideoFrame* frame) override;

 private:
  std::mutex mutex_;
  RecordingInstance* instance_;
};

class RecordingInstance : public pp::Instance, public pp::Graphics3DClient {
 public:
  RecordingInstance(PP_Instance instance, std::string kind);
  ~RecordingInstance() override;

  bool Init(uint32_t argc, const char* argn[], const char* argv[]) override;
  void HandleMessage(const pp::Var& message) override;
  void DidChangeView(const pp::View& view) override;
  void Graphics3DContextLost() override {}

  void countFrame() { ++frames_; }

 private:
  void postResult(const std::string& op, const AdapterResult& result);
  void ensureAdapter();
  void runPosted(int32_t result, std::function<void()> task);

  std::string kind_;
  std::atomic<int64_t> frames_{0};
  std::shared_ptr<RecordingCallback> callback_;
  std::unique_ptr<HnLivePlayJSAdapter> adapter_;
  pp::CompletionCallbackFactory<RecordingInstance> factory_;
};

}  // namespace liveplayer::testing
