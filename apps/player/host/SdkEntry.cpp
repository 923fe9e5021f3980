/*
 * Fills the entry with the getters' addresses; none is called here.
 */
#include "apps/player/host/SdkEntry.h"

#include "media/api/RkLorvexEntryPoints.h"

namespace player_host {

SdkEntry realSdk() { return SdkEntry{RkGetRkPlayerManager, RkGetPlayerFactory, RkGetAssetFactory}; }

}  // namespace player_host
