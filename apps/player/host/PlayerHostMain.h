// The player host program's start-up and life, apart from main so that a
// test program can run the same start-up over other SDK parts.
#pragma once

#include <functional>
#include <memory>

#include "apps/player/host/RpcPlayerEvents.h"
#include "apps/player/host/SdkEntry.h"

namespace player_host {

class ImageService;

struct PlayerHostParts {
  SdkEntry sdk = realSdk();
  // Each player's SDK listener.
  RpcPlayerEvents::ListenerMaker makeListener;
  // The image operations' service; the media service when null.
  std::function<std::unique_ptr<ImageService>()> makeImageService;
};

// Runs the program; its exit status.
int playerHostMain(int argc, char** argv, const PlayerHostParts& parts = {});

}  // namespace player_host
