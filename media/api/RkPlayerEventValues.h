// Info types and download-proxy play states the player's event path reads
// in more than one of its files.
#pragma once

#include <cstdint>

namespace rk_player_event {

// Infos the player keeps its own books for.
inline constexpr int32_t kInfoDefinitionSwitched = 3;
inline constexpr int32_t kInfoTrackSelected = 4;
inline constexpr int32_t kInfoBufferingStart = 200;
inline constexpr int32_t kInfoBufferingEnd = 201;
// Infos that carry an object; the adapter reports them on the core's thread.
inline constexpr int32_t kInfoMediaObject = 500;
inline constexpr int32_t kInfoHlsPrivateTag = 501;
inline constexpr int32_t kInfoOtherObject = 503;

// Play states the download proxy passes on to its library.
inline constexpr int32_t kProxyPlaying = 0;
inline constexpr int32_t kProxyAfterError = 3;
inline constexpr int32_t kProxyBuffering = 4;
inline constexpr int32_t kProxyPausedOrStopped = 5;

}  // namespace rk_player_event
