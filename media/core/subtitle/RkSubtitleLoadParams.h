// Where a subtitle track comes from, as the player describes it.
#pragma once

#include <string>
#include <utility>
#include <vector>

class IRkPacketRead;

struct RkSubtitleLoadParams {
  enum SourceType : int { kNone = 0, kExternal = 1, kEmbedded = 2 };

  int sourceType = kNone;
  std::string url;  // file path or URL of an external track
  std::vector<std::pair<std::string, std::string>> httpHeaders;
  IRkPacketRead* packetSource = nullptr;  // the player's packet queue (embedded); not owned
  int streamIndex = -1;                   // the track's stream in that queue
};
