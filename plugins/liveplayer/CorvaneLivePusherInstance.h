// The instance behind a "livepusher" embed element: the page's JSON messages
// drive one live-streaming pusher through HnLivePushJSAdapter; its events go
// back to the page and its preview pictures to the renderer of the base
// class. The message rules are the player's (CorvaneLivePlayerInstance.h).
//
// Commands (byte-exact): "initPusher" ("config", "pusher_id"),
// "updatePusher" ("config"), "operatePusher" ("operate", "data"),
// "operatePusherEnhanced" ("operate": "switchCamera", "switchMicrophone",
// "enumCameraDevices", "enumMicrophoneDevices"), "testPlay" and "crash"
// (recognised, and only logged). The device lists are answered with
// {"command":"enumCameraDevices_callback" or
// "enumMicrophoneDevices_callback","id":<pusher id>,"data":<the list text>}.
// Failed operations are only logged; the adapter's events are the page's
// news. Events: "onNetStatus", "onEventMsg" and the four pusher events
// ("onLivePusherBGMStart", "onLivePusherBGMProgress",
// "onLivePusherBGMComplete", "onLivePusherError"), posted from the library's
// threads.
//
// The instance needs the runtime's console: without "PPB_Console;1.0" its
// creation fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pepper/VarDictionary.h"
#include "platform/pepper/c/PepperBrowser.h"
#include "plugins/liveplayer/HnLivePushJSAdapter.h"
#include "plugins/liveplayer/PusherCallback.h"
#include "plugins/liveplayer/StreamVideoInstance.h"

namespace liveplayer {

class CorvaneLivePusherInstance : public StreamVideoInstance {
 public:
  explicit CorvaneLivePusherInstance(PP_Instance instance);
  // Detaches the callback first, then stops and deletes the adapter.
  ~CorvaneLivePusherInstance() override;

  bool Init(uint32_t argc, const char* argn[], const char* argv[]) override;
  void HandleMessage(const pp::Var& message) override;

 private:
  // At most 511 characters, to the console at its plain log level.
  void logToConsole(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool ensureAdapter();
  int32_t numberArgument(const char* key) const;
  std::string textArgument(const char* key) const;
  void postDeviceList(const char* command, const std::string& list);

  void initPusher();
  void updatePusher();
  void operatePusher();
  void operatePusherEnhanced();
  void testPlay();
  void crash();

  const PPB_Console_1_0* console_ = nullptr;
  pp::VarDictionary lastMessage_;
  int32_t pusherId_ = 0;
  std::unique_ptr<HnLivePushJSAdapter> adapter_;
  std::shared_ptr<PusherCallback> callback_;
};

}  // namespace liveplayer
