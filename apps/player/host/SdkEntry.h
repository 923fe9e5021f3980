// How the player manager reaches the media SDK's process-wide objects. The
// program uses the library's exported getters; tests hand in recording
// stand-ins for the player side.
#pragma once

class IRkMediaAssetFactory;
class IRkPlayerFactory;
class IRkPlayerManager;

namespace player_host {

struct SdkEntry {
  IRkPlayerManager* (*playerManager)() = nullptr;
  IRkPlayerFactory* (*playerFactory)() = nullptr;
  IRkMediaAssetFactory* (*assetFactory)() = nullptr;
};

// The getters of libRkLorvex.so.
SdkEntry realSdk();

}  // namespace player_host
