// The instance behind a "liveplayer" embed element (and every element that
// selects no type): the page's JSON messages drive one live-streaming player
// through HnLivePlayJSAdapter; its events go back to the page and its
// pictures to the renderer of the base class.
//
// Messages are dictionaries with a "command" (byte-exact): "initPlayer"
// ("config", "player_id"), "updatePlayer" ("config"), "startPlay",
// "stopPlay", "pause", "resume", "setMute", "isPlaying", "testPlay",
// "testFlvPlay", "getFps", five accepted without effect ("setRenderMode",
// "setRotation", "setRenderYMirror", "setOutputVideoFormat",
// "setEnableMessage"), and "format" and "size", read and otherwise ignored.
// Replies: {"command":"isPlaying","message":true}, {"command":"fps","fps":N};
// events {"command":"onNetStatus","id","msg"} and
// {"command":"onEventMsg","id","evtID","msg"}, posted from the library's
// threads. Anything but a dictionary is the console error "Invalid
// message!"; an unknown command is answered with the text "Invalid command!".
// Numbers are read as integers (doubles truncated toward zero, anything else
// 0), texts as texts (anything else empty). A handler never lets an
// exception out: the operation counts as failed (-1).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pepper/VarDictionary.h"
#include "plugins/liveplayer/HnLivePlayJSAdapter.h"
#include "plugins/liveplayer/PlayerCallback.h"
#include "plugins/liveplayer/StreamVideoInstance.h"

namespace liveplayer {

class CorvaneLivePlayerInstance : public StreamVideoInstance {
 public:
  // Takes the next number of the process-wide count of player instances
  // (from 1) as its player id.
  explicit CorvaneLivePlayerInstance(PP_Instance instance);
  // Detaches the callback first, then stops and deletes the adapter.
  ~CorvaneLivePlayerInstance() override;

  void HandleMessage(const pp::Var& message) override;

 private:
  using Handler = void (CorvaneLivePlayerInstance::*)();
  static const std::map<std::string_view, Handler>& commands();

  // Loads the library and makes the adapter and its callback once; false
  // when the adapter cannot be made.
  bool ensureAdapter();
  void initStep(const std::string& config);
  void operate(const char* operation);
  int32_t numberArgument(const char* key) const;
  std::string textArgument(const char* key) const;

  void initPlayer();
  void updatePlayer();
  void startPlay() { operate("play"); }
  void stopPlay() { operate("stop"); }
  void pause() { operate("pause"); }
  void resume() { operate("resume"); }
  void setMute() { operate("mute"); }
  void acceptWithoutEffect() {}
  void isPlaying();
  void testPlay();
  void testFlvPlay();
  void getFps();
  void playTestStream();

  int32_t playerId_;
  bool initialised_ = false;
  std::unique_ptr<HnLivePlayJSAdapter> adapter_;
  pp::VarDictionary lastMessage_;
  std::shared_ptr<PlayerCallback> callback_;
};

}  // namespace liveplayer
