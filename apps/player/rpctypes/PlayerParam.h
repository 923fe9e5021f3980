// The argument record of the player host's "ipc_initPlayer".
#pragma once

#include <cstdint>
#include <string>

namespace vantel_rpc {

struct PlayerParam {
  int32_t playerId = -1;
  std::u16string mediaId;
  std::u16string filePath;
  int64_t fileSize = 0;
  bool useLoaderSource = false;  // the loader source instead of the data source
  bool reserved = false;         // carried, never read by the player host
  bool autoPrepare = false;
  bool mute = false;
  int32_t windowHandle = 0;
  float volume = 100.0f;
  bool repeat = false;
  float speedRatio = 1.0f;
  int32_t intParam1 = 0;
  int32_t intParam2 = 0;

  // Field order is the wire order.
  template <class Archive>
  void serialize(Archive& ar) {
    ar(playerId, mediaId, filePath, fileSize, useLoaderSource, reserved, autoPrepare, mute, windowHandle, volume,
       repeat, speedRatio, intParam1, intParam2);
  }
  bool operator==(const PlayerParam&) const = default;
};

}  // namespace vantel_rpc
